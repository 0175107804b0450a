#include "errorreport.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScopedValueRollback>

namespace {
ErrorSink &CurrentSink()
{
    static ErrorSink sink;
    return sink;
}

// A report is up: its box, or the sink standing in for it.
bool reportOpen = false;
// A report waits for the running handler to return.
bool reportPending = false;
} // namespace

void ShowException(const QString &message)
{
    // One report at a time: while the player has one to dismiss, further
    // ones (a peer may send thousands of bad moves) would only stack up boxes.
    if (reportOpen)
        return;
    const QScopedValueRollback open(reportOpen, true);
    if (const ErrorSink &sink = CurrentSink()) {
        sink(message);
        return;
    }
    // Modal, like the report it stands in for: socket events keep arriving
    // while it is open.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    ReportOwner());
    box.exec();
}

QWidget *ReportOwner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible() && window->isWindow() && !window->windowFlags().testFlag(Qt::ToolTip))
            return window;
    return nullptr;
}

void ReportLater(const QString &message)
{
    if (reportOpen || reportPending)
        return;
    reportPending = true;
    QMetaObject::invokeMethod(
        qApp,
        [message] {
            reportPending = false;
            ShowException(message);
        },
        Qt::QueuedConnection);
}

namespace {
QuestionSink &CurrentQuestionSink()
{
    static QuestionSink sink;
    return sink;
}
} // namespace

bool AskYesNo(const QString &question)
{
    if (const QuestionSink &sink = CurrentQuestionSink())
        return sink(question);
    // No is the default: Enter pressed by habit leaves nothing.
    return QMessageBox::question(ReportOwner(), QApplication::applicationDisplayName(), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

QuestionSink SetQuestionSink(QuestionSink sink)
{
    return std::exchange(CurrentQuestionSink(), std::move(sink));
}

ErrorSink SetErrorSink(ErrorSink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}
