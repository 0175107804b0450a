// The close sign ends the program's event loop at once, with 0.

#include <QtTest>

#include "testsupport.h"
#include "window/form.h"

class TestWindowClose : public QObject
{
    Q_OBJECT

private slots:
    void init() { reports = std::make_unique<RecordedReports>(); }
    void cleanup() { EndRecording(reports); }

    void closeSignEndsTheLoopWithZero()
    {
        TForm1 form(0);
        QVERIFY(Shown(&form));
        QTimer::singleShot(0, &form, [&] { Click(form.Image5); });
        // Ends the test if the close sign does not end the loop.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(reports->messages.isEmpty());
    }

private:
    std::unique_ptr<RecordedReports> reports;
};

QTEST_MAIN(TestWindowClose)
#include "tst_window_close.moc"
