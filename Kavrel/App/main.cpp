#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"

#include <QApplication>
#include <QVBoxLayout>

namespace {

int runGallery(const QByteArray& demo) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavrey"));
    window.setMinimumSize(980, 660);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new kavrel::ComponentGalleryView(demo == "modal"));
    window.resize(1170, 900);
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrey"));
    QApplication::setDesktopFileName(QStringLiteral("kavrey"));
    // Closing the window keeps the app (and a recording) running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The component gallery stands in for the application while the variable is set.
    const QByteArray demo = qgetenv("KAVREL_DEMO_COMPONENTS");
    if (!demo.isEmpty()) {
        return runGallery(demo);
    }

    kavrel::KavrelApp application;
    if (const auto status = application.launch()) {
        return *status;
    }
    return QApplication::exec();
}
