// The yardstick for the game's start-up: the least a Qt Widgets program with a
// window of the same size and kind does.
//   barewindow            the window alone
//   barewindow --cursor   plus a focused line edit, to see what one blinking
//                         text cursor costs when idle
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(600, 375);
    if (app.arguments().contains(QStringLiteral("--cursor"))) {
        auto *edit = new QLineEdit(&window);
        edit->setGeometry(20, 20, 160, 22);
        edit->setFocus();
    }
    window.show();
    return QApplication::exec();
}
