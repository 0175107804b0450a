#include <QApplication>

#include "entry.h"
#include "form.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunGuarded([&] {
        SetUpApplication();
        TForm1 form;
        form.show();
        return QApplication::exec();
    });
}
