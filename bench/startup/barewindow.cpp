// The yardstick for the game's start-up: the least a Qt Widgets program with a
// window of the same size and kind does.
//   barewindow            the window alone
//   barewindow --cursor   plus a focused line edit, to see what one blinking
//                         text cursor costs when idle
//   barewindow --label    a caption and a focused line edit: the least a
//                         window that must show text pays, fonts included
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(600, 375);
    const bool label = app.arguments().contains(QStringLiteral("--label"));
    if (label) {
        auto *caption = new QLabel(QStringLiteral("Ваше имя:"), &window);
        caption->setGeometry(20, 50, 160, 16);
    }
    if (label || app.arguments().contains(QStringLiteral("--cursor"))) {
        auto *edit = new QLineEdit(&window);
        edit->setGeometry(20, 20, 160, 22);
        edit->setFocus();
    }
    window.show();
    return QApplication::exec();
}
