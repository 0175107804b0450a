#include <QApplication>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdio>

#include "commandline.h"
#include "entry.h"
#include "form.h"
#include "platform/errorreport.h"
#include "platform/netmodule.h"

namespace {

void Write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    StartRequest request;
    // Without options nothing is read, so that the start stays as quick as
    // ever. With them, they are read before any window: help, the version and
    // a refusal need no display, and Qt's texts must be Russian by then.
    if (argc > 1) {
        CommandLineAnswer answer;
        {
            QCoreApplication reader(argc, argv);
            InstallQtTranslations();
            answer = ReadCommandLine(QCoreApplication::arguments());
        }
        if (!answer.start) {
            Write(stdout, answer.out);
            Write(stderr, answer.err);
            return answer.exitCode;
        }
        request = answer.request;
    }
    QApplication app(argc, argv);
    return RunGuarded([&] {
        SetUpApplication();
        TForm1 form(request.port, nullptr, TForm1::SocketsOnDemand);
        form.RecallFields();
        form.AskRouter = request.askRouter;
        form.HomeAddress = [] { return Network().homeAddress(); };
        std::vector<std::unique_ptr<QLockFile>> slotHeld;
        const int slot = TakeWindowSlot(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), slotHeld);
        form.move(form.pos() + QPoint(WindowSlotStep, WindowSlotStep) * slot);
        if (!request.joinAddress.isEmpty())
            RunHandler([&] { JoinAtStart(form, request); });
        AfterFirstFrame(&form, FinishStartUp);
        form.show();
        return QApplication::exec();
    });
}
