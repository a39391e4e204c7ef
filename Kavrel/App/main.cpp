#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTextStream(stderr) << "Kavrey: the application's windows are not built yet.\n";
    return 0;
}
