// The small controls the window is built from, and the error report.

#include <QtTest>

#include "platform/controls.h"
#include "platform/errorreport.h"
#include "platform/imagelist.h"
#include "testsupport.h"
#include "window/entry.h"

namespace {
// Format_RGB32 has no alpha channel, so each pixel is opaque. Callers overwrite single pixels
// afterwards where a test needs a pattern.
QImage Filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}
} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it. A slot
// ending in _data is not a test itself: it fills the table for the slot of the same name, which
// then runs once per row.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logBoxKeepsEntriesOnLinesOfTheirOwn_data();
    void logBoxKeepsEntriesOnLinesOfTheirOwn();
    void logBoxClear();

    void pictureDisplayRules();
    void transparentColourIsTheBottomLeftPixel();
    void clickNeedsPressAndReleaseOverTheControl();
    void pictureFromRunsDrawsItsPixels_data();
    void pictureFromRunsDrawsItsPixels();
    void pictureFromRunsKeepsItsAlpha();
    void pngSizeFromTheHeader_data();
    void pngSizeFromTheHeader();

    void handlerFailureIsReportedAndLoopGoesOn();
    void reportIsCentredOverTheWindow();
    void startUpFailureIsReportedAndEndsWithZero();

    void imageListCutsTheStrip();

private:
    // Created by init() and handed to EndRecording() by cleanup(), so a recording spans each test.
    // The two failure tests declare a local of the same name, which hides this member, so their
    // checks read only the local one.
    std::unique_ptr<RecordedReports> reports;
};

void TestPlatform::init()
{
    reports = std::make_unique<RecordedReports>();
}

// Runs even when the test before it failed, because a failed QCOMPARE merely returns from the test
// function.
void TestPlatform::cleanup()
{
    EndRecording(reports);
}

void TestPlatform::logBoxKeepsEntriesOnLinesOfTheirOwn_data()
{
    QTest::addColumn<QString>("typed");       // what the player typed before the additions
    QTest::addColumn<QStringList>("entries"); // added in turn
    QTest::addColumn<QString>("expected");    // the text as the box holds it

    // In a box that starts empty, each entry is followed by its own break, so the text ends with a
    // break and the next entry needs none in front.
    QTest::newRow("one line") << QString() << QStringList{"a"} << "a\r\n";
    QTest::newRow("two lines") << QString() << QStringList{"a", "b"} << "a\r\nb\r\n";
    QTest::newRow("block of three lines") << QString() << QStringList{"x\r\ny\r\nz"} << "x\r\ny\r\nz\r\n";
    // After unfinished typing the entry goes on a line of its own with no
    // break after it: it is now the last line.
    QTest::newRow("after typed text") << "hello" << QStringList{"b"} << "hello\r\nb";
    // The second entry finds "hello\r\nb" without a final break, so it too gets one in front and
    // none behind. The break inside the entry is kept as it is.
    QTest::newRow("two after typed text") << "hello" << QStringList{"b", "c\r\nd"} << "hello\r\nb\r\nc\r\nd";
    QTest::newRow("empty entry") << QString() << QStringList{"a", ""} << "a\r\n\r\n";
    QTest::newRow("no-break space kept") << QString("a\u00a0b") << QStringList{"c\u00a0d"} << "a\u00a0b\r\nc\u00a0d";
}

void TestPlatform::logBoxKeepsEntriesOnLinesOfTheirOwn()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);

    QWidget parent;
    LogBox box(&parent);
    // The typed text is checked before anything is added, so a fault in typing is not mistaken for
    // one in Add().
    if (!typed.isEmpty()) {
        box.setFocus();
        QTest::keyClicks(&box, typed);
        QCOMPARE(box.Text(), typed);
    }
    for (const QString &entry : entries)
        box.Add(entry);
    QCOMPARE(box.Text(), expected);

    // What the player types next goes at the end.
    QTest::keyClicks(&box, "ok");
    // Where the last entry ended with a break the typing starts a new line, giving "a\r\nok".
    // Where it did not, the typing continues that line, giving "hello\r\nbok".
    QCOMPARE(box.Text(), expected + "ok");
}

void TestPlatform::logBoxClear()
{
    QWidget parent;
    LogBox box(&parent);
    box.Add("a");
    box.Clear();
    QCOMPARE(box.Text(), QString());
    // A cleared box must behave like a new one: no break in front of the entry, one behind it.
    box.Add("b");
    QCOMPARE(box.Text(), QString("b\r\n"));
}

void TestPlatform::pictureDisplayRules()
{
    QWidget parent;
    PictureControl picture(&parent);
    picture.setGeometry(10, 10, 21, 23);
    picture.SetPicture(Filled(11, 17, Qt::green));

    QCOMPARE(picture.size(), QSize(21, 23)); // no AutoSize: the control keeps its size
    QCOMPARE(picture.PictureOffset(), QPoint(0, 0));
    picture.SetCenter(true);
    QCOMPARE(picture.PictureOffset(), QPoint(5, 3)); // (21-11)/2, (23-17)/2 rounded down

    // The picture is already set here, so turning AutoSize on has to resize the control at once.
    // The top-left corner stays put.
    picture.SetAutoSize(true);
    QCOMPARE(picture.size(), QSize(11, 17));
    QCOMPARE(picture.pos(), QPoint(10, 10));
}

void TestPlatform::transparentColourIsTheBottomLeftPixel()
{
    QImage art = Filled(4, 4, QColor(255, 0, 255));
    art.setPixelColor(1, 1, Qt::red);
    art.setPixelColor(0, 3, Qt::blue); // bottom-left: the transparent colour
    // The same blue away from the corner shows that transparency goes by colour: all matching
    // pixels vanish, not just the corner one.
    art.setPixelColor(2, 2, Qt::blue);

    QWidget parent;
    parent.resize(4, 4);
    QPalette p = parent.palette();
    // White occurs nowhere in the art, so a white pixel in the grab can only be the parent showing
    // through.
    p.setColor(QPalette::Window, Qt::white);
    parent.setPalette(p);
    parent.setAutoFillBackground(true);
    PictureControl picture(&parent);
    picture.SetAutoSize(true);
    picture.SetPicture(art);

    // Each call draws the parent and its child afresh, so the second image picks up
    // SetTransparent().
    const auto render = [&] { return parent.grab().toImage(); };
    QImage shown = render();
    QCOMPARE(shown.pixelColor(2, 2), QColor(Qt::blue)); // opaque until told otherwise

    picture.SetTransparent(true);
    shown = render();
    QCOMPARE(shown.pixelColor(0, 3), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(2, 2), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(0, 0), QColor(255, 0, 255)); // magenta is only a colour here
}

namespace {
// 6 x 4 pixels: red, green and blue in runs that start and end mid-row.
const QRgb RunColours[] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
// Row y owns the runs from RunRows[y] up to, but not including, RunRows[y + 1]; the extra last
// entry is the total, 9. Row 2 has runs 4 to 6, with lengths 1, 1, 4 and colours 2, 0, 2, which
// spell BRBBBB.
const quint32 RunRows[] = {0, 3, 4, 7, 9};
// The lengths within each row must add up to the width, 6. RunIndices runs parallel to this array
// and picks the colour of each run.
const quint16 RunLengths[] = {2, 3, 1, 6, 1, 1, 4, 3, 3};
const quint16 RunIndices[] = {0, 1, 2, 1, 2, 0, 2, 0, 1};
// The same picture written out by hand, one letter per pixel. A change to the run arrays must be
// made here too.
const char *const RunPixels[] = {"RRGGGB", "GGGGGG", "BRBBBB", "RRRGGG"};
} // namespace

void TestPlatform::pictureFromRunsDrawsItsPixels_data()
{
    QTest::addColumn<int>("ratio");     // of the picture and of the device drawn on
    QTest::addColumn<QRect>("exposed"); // in layout pixels
    QTest::newRow("whole") << 1 << QRect(0, 0, 6, 4);
    // Covers columns 1 to 4 of rows 0 to 2. It enters row 0 in the middle of the red run and cuts
    // the single run of row 1 at both ends.
    QTest::newRow("a part across runs") << 1 << QRect(1, 0, 4, 3);
    QTest::newRow("one pixel") << 1 << QRect(5, 3, 1, 1);
    QTest::newRow("dense, whole") << 2 << QRect(0, 0, 3, 2);
    // At ratio 2 this is the device rectangle from (2, 2), 4 wide and 2 high: the right-hand four
    // columns of the lower two rows.
    QTest::newRow("dense, a part") << 2 << QRect(1, 1, 2, 1);
}

void TestPlatform::pictureFromRunsDrawsItsPixels()
{
    QFETCH(int, ratio);
    QFETCH(QRect, exposed);
    const RunPicture runs{6, 4, ratio, RunColours, RunRows, RunLengths, RunIndices};
    QImage expected(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            expected.setPixel(x, y, RunColours[QByteArray("RGB").indexOf(RunPixels[y][x])]);
    expected.setDevicePixelRatio(ratio);
    // Converting first makes the comparison one of pixels, whatever format ToImage() chose.
    QCOMPARE(ToImage(runs).convertToFormat(QImage::Format_RGB32), expected);
    QCOMPARE(ToImage(runs).devicePixelRatio(), qreal(ratio));

    QWidget parent;
    PictureControl picture(&parent);
    picture.SetAutoSize(true);
    picture.SetPictureRuns(runs);
    // The control is measured in layout pixels, so the 6 x 4 picture makes it 3 x 2 at ratio 2.
    QCOMPARE(picture.size(), QSize(6, 4) / ratio);

    // Twice: a drawing must not depend on what the one before left behind.
    for (int pass = 0; pass < 2; ++pass) {
        QImage drawn(6, 4, QImage::Format_RGB32);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::white);
        // render() moves the top-left of the region to the given offset. Passing the region's own
        // corner keeps each pixel where it lies in the whole picture.
        picture.render(&drawn, exposed.topLeft(), QRegion(exposed));
        const QRect inside(exposed.topLeft() * ratio, exposed.size() * ratio);
        // Inside the exposed part the pixels must match; outside, the white fill must survive,
        // which catches a run drawn past the edge of the region.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QVERIFY2(drawn.pixel(x, y) == (inside.contains(x, y) ? expected.pixel(x, y) : 0xffffffffu),
                         qPrintable(QStringLiteral("pass %1, pixel (%2, %3)").arg(pass).arg(x).arg(y)));
    }
    // Drawing parts must not affect the stored picture: the whole of it is still available.
    QCOMPARE(picture.Picture().convertToFormat(QImage::Format_RGB32), expected);
}

// Half see-through red over white, and a clear pixel: drawn from the runs as
// from the decoded picture.
void TestPlatform::pictureFromRunsKeepsItsAlpha()
{
    static const QRgb colours[] = {0x80ff0000u, 0x00000000u};
    static const quint32 rows[] = {0, 2};
    static const quint16 lengths[] = {1, 1};
    static const quint16 indices[] = {0, 1};
    const RunPicture runs{2, 1, 1, colours, rows, lengths, indices, true};
    QCOMPARE(ToImage(runs).format(), QImage::Format_ARGB32);
    // The colour comes back with its full red of 0xff, so the image holds it without multiplying
    // it by the alpha.
    QCOMPARE(ToImage(runs).pixel(0, 0), colours[0]);

    QWidget parent;
    PictureControl picture(&parent);
    picture.SetAutoSize(true);
    picture.SetPictureRuns(runs);
    QImage drawn(2, 1, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    picture.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags()); // no window background
    QCOMPARE(drawn.pixelColor(1, 0), QColor(Qt::white));
    const QColor blend = drawn.pixelColor(0, 0);
    QCOMPARE(blend.red(), 255);
    // Alpha 0x80 is 128 of 255, so white contributes 255 - 128 = 127 to green and blue. One step
    // either way allows for rounding in the blend.
    QVERIFY2(qAbs(blend.green() - 127) <= 1 && qAbs(blend.blue() - 127) <= 1, qPrintable(blend.name()));
}

void TestPlatform::pngSizeFromTheHeader_data()
{
    QTest::addColumn<QByteArray>("bytes"); // written to a file; empty: use path as it is
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("resource") << QByteArray() << ":/art/board.png" << QSize(330, 330);
    QTest::newRow("dense resource") << QByteArray() << ":/art/result-frame@2x.png" << QSize(484, 496);
    QTest::newRow("file") << QByteArray() << PELGAR_SOURCE_DIR "/resources/art/about.png" << QSize(287, 283);
    // QSize() is -1 x -1, the answer for anything that yields no usable size. It differs from
    // QSize(0, 0).
    QTest::newRow("missing") << QByteArray() << ":/art/none.png" << QSize();
    QTest::newRow("not a png") << QByteArray() << PELGAR_SOURCE_DIR "/CMakeLists.txt" << QSize();
    const QByteArray header = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // Seven bytes follow the header, one short of the eight that hold width and height.
    QTest::newRow("header only") << header + QByteArray::fromHex("00000100000000") << QString() << QSize();
    QTest::newRow("zero height") << header + QByteArray::fromHex("0000010000000000") << QString() << QSize();
    // The width is 0x80000000, one more than the largest int, so it must be refused rather than
    // turn negative.
    QTest::newRow("too wide") << header + QByteArray::fromHex("8000000000000001") << QString() << QSize();
    // Four bytes of width come first, then four of height, highest byte first.
    QTest::newRow("smallest") << header + QByteArray::fromHex("0000000100000002") << QString() << QSize(1, 2);
    // Differs from the row above only in the last four bytes before the size, so it must be
    // refused although the size itself is good.
    QTest::newRow("other chunk first") << QByteArray::fromHex("89504e470d0a1a0a0000000d74455874")
                                              + QByteArray::fromHex("0000000100000002")
                                       << QString() << QSize();
}

void TestPlatform::pngSizeFromTheHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // Deletes the file when it goes out of scope, so it has to live until PngSize() has read it.
    QTemporaryFile file;
    if (!bytes.isEmpty()) {
        QVERIFY(file.open());
        file.write(bytes);
        // Closing flushes the bytes to disk; without it PngSize() could find a file that is still
        // empty. The name, generated by open(), remains valid.
        file.close();
        path = file.fileName();
    }
    QCOMPARE(PngSize(path), size);
}

void TestPlatform::clickNeedsPressAndReleaseOverTheControl()
{
    QWidget parent;
    parent.resize(100, 100);
    PictureControl picture(&parent);
    picture.setGeometry(0, 0, 20, 20);
    int clicks = 0;
    QList<Qt::MouseButton> presses;
    picture.OnClick = [&](QObject *sender) {
        // A failed QCOMPARE returns from this lambda only, so a wrong sender would also leave the
        // click uncounted.
        QCOMPARE(sender, &picture);
        ++clicks;
    };
    picture.OnMouseDown = [&](QObject *, Qt::MouseButton b) { presses << b; };
    parent.show();

    Click(&picture);
    QCOMPARE(clicks, 1);
    QTest::mouseClick(&picture, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(clicks, 1);
    QTest::mousePress(&picture, Qt::LeftButton, {}, QPoint(5, 5));
    // The point lies outside the 20 x 20 control. The press before it still counts as a press,
    // which is why three are listed below but only one click.
    QTest::mouseRelease(&picture, Qt::LeftButton, {}, QPoint(50, 50)); // dragged off
    QCOMPARE(clicks, 1);
    QCOMPARE(presses, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton, Qt::LeftButton}));

    // Rebinding replaces the handler.
    int other = 0;
    picture.OnClick = [&](QObject *) { ++other; };
    Click(&picture);
    QCOMPARE(clicks, 1);
    QCOMPARE(other, 1);
}

// A report's box belongs to the game's window, which centres it, rather than
// opening wherever the window system puts a new window.
void TestPlatform::reportIsCentredOverTheWindow()
{
    // No window is visible yet, so there is no owner.
    QCOMPARE(ReportOwner(), nullptr);
    QWidget window;
    window.resize(60, 40);
    // Never shown, so it must not be picked as the owner.
    QWidget hidden;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(ReportOwner(), &window);
    window.activateWindow();
    // Activation arrives through the event loop, so this retries until it has taken effect or the
    // time runs out.
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(ReportOwner(), &window);
}

void TestPlatform::handlerFailureIsReportedAndLoopGoesOn()
{
    RecordedReports reports;
    QWidget parent;
    parent.resize(50, 50);
    LabelControl label(&parent);
    label.setGeometry(0, 0, 40, 20);
    int state = 0;
    label.OnClick = [&](QObject *) {
        state = 1;
        throw PelgarError(QStringLiteral("'x' is not a valid integer value"));
    };
    parent.show();

    // Click() has to return normally: the exception is caught on the way and does not reach the
    // test.
    Click(&label);
    QCOMPARE(reports.messages, QStringList{"'x' is not a valid integer value"});
    QCOMPARE(state, 1); // what the handler did before failing stays

    // A thrown value that is not a PelgarError carries no text to show, so it is still reported,
    // with an empty message.
    label.OnClick = [&](QObject *) { throw 42; };
    Click(&label);
    QCOMPARE(reports.messages.size(), 2);
    QCOMPARE(reports.messages.last(), QString());
}

void TestPlatform::startUpFailureIsReportedAndEndsWithZero()
{
    RecordedReports reports;
    QCOMPARE(RunGuarded([] { return 0; }), 0);
    QVERIFY(reports.messages.isEmpty());

    // The result is 0 as after a normal run, so only the recorded report tells the two apart. The
    // lambda spells out int because a body that only throws would be deduced as void.
    QCOMPARE(RunGuarded([]() -> int { throw PelgarError(QStringLiteral("Ресурс не найден")); }), 0);
    QCOMPARE(reports.messages, QStringList{QStringLiteral("Ресурс не найден")});

    QCOMPARE(RunGuarded([]() -> int { throw std::string("odd"); }), 0);
    QCOMPARE(reports.messages.size(), 2);
    QCOMPARE(reports.messages.last(), QString());
}

void TestPlatform::imageListCutsTheStrip()
{
    QImage strip(60, 20, QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                strip.setPixel(20 * i + x, y, qRgb(i, x, y));
    // The first pixel of picture 0 is exactly this black, and the check below still expects it
    // back as opaque black.
    ImageList list(strip, 20, 20, qRgb(0, 0, 0));
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Width(), 20);
    QCOMPARE(list.Height(), 20);
    for (int i = 0; i < 3; ++i) {
        const QImage picture = list.GetBitmap(i);
        QCOMPARE(picture.size(), QSize(20, 20));
        QCOMPARE(picture.pixel(0, 0), qRgb(i, 0, 0));
        // For picture 2 this is column 59 of the strip, the very last one, and must read (2, 19,
        // 7).
        QCOMPARE(picture.pixel(19, 7), qRgb(i, 19, 7));
    }
}

// Supplies main() and the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
