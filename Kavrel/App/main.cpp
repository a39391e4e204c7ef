#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"

#include <QApplication>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    // The component gallery stands in for the application while the variable is set.
    const QByteArray demo = qgetenv("KAVREL_DEMO_COMPONENTS");
    if (demo.isEmpty()) {
        QTextStream(stderr) << "Kavrey: the main window is not built yet. Set KAVREL_DEMO_COMPONENTS=1 to see the "
                               "component gallery, or KAVREL_DEMO_COMPONENTS=modal to see it with its sample dialog.\n";
        return 0;
    }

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
