#include "errorreport.h"

#include <QApplication>
#include <QMessageBox>

namespace {
ErrorSink &CurrentSink()
{
    static ErrorSink sink;
    return sink;
}
} // namespace

void ShowException(const QString &message)
{
    if (const ErrorSink &sink = CurrentSink()) {
        sink(message);
        return;
    }
    // Modal, like the report it stands in for: socket events keep arriving
    // while it is open.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    message, QMessageBox::Ok);
    box.exec();
}

ErrorSink SetErrorSink(ErrorSink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}
