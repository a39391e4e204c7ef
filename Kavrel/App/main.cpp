#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/RootContent.hpp"
#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"

#include <QApplication>
#include <QVBoxLayout>

#include <memory>

namespace {

int runGallery(int argc, char* argv[], const QByteArray& demo) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrey"));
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
    // The component gallery stands in for the application while the variable is set.
    const QByteArray demo = qgetenv("KAVREL_DEMO_COMPONENTS");
    if (!demo.isEmpty()) {
        return runGallery(argc, argv, demo);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrey"));
    QApplication::setQuitOnLastWindowClosed(false);

    auto environment = std::make_shared<kavrel::AppEnvironment>(kavrel::AppEnvironment::detectMode());
    // The application model is built here, right after the environment, over it.

    kavrel::MainWindow window([] { return new kavrel::RootContent; }, environment->usesMockServices());
    window.present();

    const int status = QApplication::exec();
    environment->shutdown();
    return status;
}
