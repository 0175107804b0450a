// A short soak: the long one is bench/soak.sh.

#include <QtTest>

#include "soak.h"

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void roundsAfterRounds();
};

void TestSoak::roundsAfterRounds()
{
    const soak::Figures f = soak::Soak(20261213).Run(12);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(f.rounds, 12);
    QCOMPARE(f.disagreements, 0);
    // Every order of the rematch answers came up.
    for (int order : f.rematchOrders)
        QVERIFY(order > 0);
    QVERIFY(f.chats > 0);
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
