// The yardstick for the program's start-up: the least a Qt Widgets program does to show
// a window of Form1's size, built with the same flags as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(466, 281);
    window.show();
    return QApplication::exec();
}
