// The window on a screen of twice the density (and of one and a half): the
// pictures drawn for it, every size and place still in layout pixels.

#include <QApplication>
#include <QPainter>
#include <QtTest>

#include "testsupport.h"
#include "window/form.h"

namespace {

// Near enough to magenta to be the key colour showing, smoothed or not.
bool Pinkish(QRgb c)
{
    return qRed(c) > 180 && qBlue(c) > 180 && qGreen(c) < 90;
}

QString FirstPinkish(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Pinkish(image.pixel(x, y)))
                return QStringLiteral("(%1, %2)").arg(x).arg(y);
    return {};
}

// The window as the screen gets it at `ratio` device pixels per layout pixel.
// PELGAR_WRITE_FACES=<dir> keeps each picture there to be looked at.
QImage Rendered(QWidget *window, qreal ratio, const QString &what)
{
    QImage image((QSizeF(window->size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    window->render(&image);
    const QString write = qEnvironmentVariable("PELGAR_WRITE_FACES");
    if (!write.isEmpty())
        image.save(QStringLiteral("%1/%2-x%3.png").arg(write, what).arg(ratio));
    return image;
}

} // namespace

class TestDense : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void picturesAtTwiceTheirLayoutSize();
    void layoutInLayoutPixels();
    void keyColoursNeverShow_data();
    void keyColoursNeverShow();
    void boardLinesAndCellsInLayoutPixels();
    void cursorHotSpotInLayoutPixels();
    void turnCaptionAtTwiceTheDensity();

private:
    std::unique_ptr<RecordedReports> reports;
    std::unique_ptr<TForm1> form;
};

void TestDense::init()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    reports = std::make_unique<RecordedReports>();
    form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
}

void TestDense::cleanup()
{
    form.reset();
    EndRecording(reports);
}

void TestDense::picturesAtTwiceTheirLayoutSize()
{
    for (PictureControl *picture : {form->fon, form->Image1, form->Image5, form->Image7, form->Image8, form->Image9,
                                    form->picinfo, form->Image4, form->picmessage, form->Image6}) {
        const QImage &image = picture->Picture();
        QVERIFY2(image.devicePixelRatio() == 2.0, qPrintable(picture->objectName()));
        QCOMPARE(image.size(), picture->PictureSize() * 2);
    }
    QCOMPARE(form->ImageList1->Glyph(1).devicePixelRatio(), 2.0);
    QCOMPARE(form->ImageList1->Glyph(1).size(), QSize(40, 40));
}

void TestDense::layoutInLayoutPixels()
{
    QCOMPARE(form->size(), QSize(600, 375));
    QCOMPARE(form->fon->size(), QSize(600, 375));
    QCOMPARE(form->Image1->size(), QSize(154, 21)); // auto-size
    QCOMPARE(form->picinfo->size(), QSize(287, 283));
    QCOMPARE(form->Panel2->size(), QSize(330, 330));
    QCOMPARE(form->Image7->PictureOffset(), QPoint(2, 2)); // centred
    QCOMPARE(form->Image8->PictureOffset(), QPoint(5, 3));
    const QImage shot = form->grab().toImage();
    QCOMPARE(shot.size(), QSize(1200, 750));
    // The close sign's black margin and the bracket window behind it.
    QCOMPARE(shot.pixel(2 * 571 + 1, 2 * 136 + 1), qRgb(0, 0, 0));
    QCOMPARE(shot.pixel(2 * 572 + 2, 2 * 137 + 2), qRgb(51, 153, 0));
}

void TestDense::keyColoursNeverShow_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("2") << 2.0;
    QTest::newRow("1.5, scaled down smoothly") << 1.5;
}

void TestDense::keyColoursNeverShow()
{
    QFETCH(qreal, ratio);
    QString at = FirstPinkish(Rendered(form.get(), ratio, "start"));
    QVERIFY2(at.isEmpty(), qPrintable("start screen " + at));
    Click(form->Image1);
    form->Image7Click(form.get());
    at = FirstPinkish(Rendered(form.get(), ratio, "about"));
    QVERIFY2(at.isEmpty(), qPrintable("about picture " + at));
    form->picinfoClick(form.get());
    form->ShowGameScreen();
    form->Panel2->show();
    at = FirstPinkish(Rendered(form.get(), ratio, "result"));
    QVERIFY2(at.isEmpty(), qPrintable("result panel " + at));
}

void TestDense::boardLinesAndCellsInLayoutPixels()
{
    form->BuildBoard();
    QCOMPARE(form->Cells[1][1]->geometry(), QRect(22, 22, 22, 22));
    const QImage board = form->Image4->Picture().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(board.size(), QSize(660, 660));
    // The line after the first row of cells is layout row 21: device rows 42 and 43.
    for (int y : {42, 43})
        QCOMPARE(board.pixel(100, y), qRgb(0, 0, 0));
    for (int y : {41, 44})
        QVERIFY(board.pixel(100, y) != qRgb(0, 0, 0));

    form->ShowGameScreen();
    form->Panel1->show();
    form->Cells[0][0]->SetState(mkCross);
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Cell (0, 0) sits at layout (31, 24) on the window: its frame at device (62, 48).
    QCOMPARE(shot.pixel(62, 48), qRgb(192, 192, 192));
    QCOMPARE(shot.pixel(2 * 31 + 2 * 10, 2 * 24 + 2 * 10), qRgb(255, 0, 0)); // the cross's middle
}

void TestDense::cursorHotSpotInLayoutPixels()
{
    const QCursor hand = form->cursor();
    QCOMPARE(hand.shape(), Qt::BitmapCursor);
    QCOMPARE(hand.hotSpot(), QPoint(2, 1));
    QCOMPARE(hand.pixmap().devicePixelRatio(), 2.0);
    QCOMPARE(hand.pixmap().size(), QSize(64, 64));
}

void TestDense::turnCaptionAtTwiceTheDensity()
{
    QVERIFY(!form->TurnCaption->isVisible());
    SeatInRound(*form, mkNought);
    QCOMPARE(form->TurnCaption->text(), QString("Ход соперника"));
    QVERIFY(TurnCaptionIn(*form, QColor(128, 128, 0)));
    form->HandleMessage("hod/7/7");
    QCOMPARE(form->TurnCaption->text(), QString("Ваш ход"));
    QVERIFY(TurnCaptionIn(*form, QColor(0, 255, 0)));
    // Under the side, clear of the leave button and the log's frame.
    QVERIFY(form->TurnCaption->geometry().top() >= form->Label6->geometry().bottom());
    QVERIFY(form->TurnCaption->geometry().bottom() < 268);
    QVERIFY(form->TurnCaption->geometry().right() < 550);
    form->Cells[7][8]->click();
    QCOMPARE(form->TurnCaption->text(), QString("Ход соперника"));
}

int main(int argc, char *argv[])
{
    // Before the application exists: the scale is read once.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestDense test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dense.moc"
