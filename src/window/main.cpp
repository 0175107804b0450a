#include <QApplication>

#include <cstdio>
#include <cstring>

#include "entry.h"
#include "form.h"
#include "version.h"

int main(int argc, char *argv[])
{
    // The one word of the command line the game answers; the window needs none.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(VersionText(), stdout);
            return 0;
        }
    QApplication app(argc, argv);
    return RunGuarded([&] {
        SetUpApplication();
        TForm1 form(TForm1::GamePort, nullptr, TForm1::SocketsOnDemand);
        form.RecallFields();
        AfterFirstFrame(&form, FinishStartUp);
        form.show();
        return QApplication::exec();
    });
}
