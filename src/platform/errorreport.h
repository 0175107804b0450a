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
    explicit PelgarError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The application's error report: a message box captioned with the
// application's title, or whatever sink a test installs in its place.
using ErrorSink = std::function<void(const QString &message)>;

void ShowException(const QString &message);
// Returns the sink that was installed before; an empty sink restores the box.
ErrorSink SetErrorSink(ErrorSink sink);

// Runs one event handler. Nothing may unwind through Qt's own frames, so a
// failure is reported here and the event loop goes on in the state the
// handler left.
template <typename F>
void RunHandler(F &&handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception &e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QString());
    }
}
