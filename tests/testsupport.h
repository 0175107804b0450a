#pragma once

#include <QStringList>

#include "platform/errorreport.h"

// Records error reports instead of showing a box, while it lives.
struct RecordedReports
{
    QStringList messages;
    ErrorSink previous;
    RecordedReports() { previous = SetErrorSink([this](const QString &m) { messages << m; }); }
    ~RecordedReports() { SetErrorSink(previous); }
};
