#pragma once

#include <QStringList>
#include <QTest>

#include "platform/errorreport.h"

// Records error reports instead of showing a box, while it lives.
struct RecordedReports
{
    QStringList messages;
    ErrorSink previous;
    RecordedReports() { previous = SetErrorSink([this](const QString &m) { messages << m; }); }
    ~RecordedReports() { SetErrorSink(previous); }
};

// Types any text, Cyrillic included, as key presses.
inline void Type(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, ch, Qt::NoModifier);
}
