#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

// A failure that a handler lets escape: the application reports it and goes on.
class PelgarError : public std::runtime_error
{
public:
    explicit PelgarError(const QString &message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromUtf8(what()); }
};

class QWidget;

// The application's error report: a message box captioned with the
// application's title, or whatever sink a test installs in its place.
using ErrorSink = std::function<void(const QString &message)>;

// Shows the report now; nothing while another report is up.
void ShowException(const QString &message);
// Shows the report once the running event handler has returned to the event
// loop. A socket's handlers report this way: the box's own event loop must not
// run inside them, where the socket may be closed and deleted under the
// handler's feet and its next notifications are held back until it returns.
// Nothing while another report is up or waits.
void ReportLater(const QString &message);
// The window a report's box is centred over: the active one, or else the
// first shown; none when no window is up.
QWidget *ReportOwner();
// Returns the sink that was installed before; an empty sink restores the box.
ErrorSink SetErrorSink(ErrorSink sink);

// Asks the player a question that "Да" or "Нет" answers, in a box over the
// game's window; true for yes. Tests answer through a sink of their own.
using QuestionSink = std::function<bool(const QString &question)>;
bool AskYesNo(const QString &question);
// Returns the sink that was installed before; an empty sink restores the box.
QuestionSink SetQuestionSink(QuestionSink sink);

// Runs one event handler. Nothing may unwind through Qt's own frames, so a
// failure is reported here and the event loop goes on in the state the
// handler left.
template <typename F>
void RunHandler(F &&handler, void (*report)(const QString &) = ShowException)
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QString());
    }
}

// Runs a socket's event handler; a failure is reported after it returns.
template <typename F>
void RunSocketHandler(F &&handler)
{
    RunHandler(std::forward<F>(handler), ReportLater);
}
