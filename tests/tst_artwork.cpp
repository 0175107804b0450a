// The committed pictures: sizes, and the pixels the program relies on
// (key colours, black windows, the plain board area, the cell pictures).

#include <QFile>
#include <QImage>
#include <QRect>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/controls.h"
#include "platform/runpicture.h"
#include "window/artwork.h"

extern const NamedRunPicture BuiltInArt[];

namespace {

constexpr QRgb Magenta = 0xffff00ff;
constexpr QRgb Black = 0xff000000;
constexpr QRgb Field = 0xff3c3e3c;
constexpr QRgb SignGreen = 0xff339900;

QImage load(const QString &relative)
{
    const QString path = QStringLiteral(PELGAR_SOURCE_DIR "/resources/") + relative;
    QImage img(path);
    if (!img.isNull())
        img = img.convertToFormat(QImage::Format_ARGB32);
    img.setDevicePixelRatio(1); // Qt reads a density from "@2x": here pixels are pixels
    return img;
}

QImage art(const char *name)
{
    return load(QStringLiteral("art/%1.png").arg(QLatin1String(name)));
}

// The same picture drawn for screens of twice the density.
QImage dense(const char *name)
{
    return load(QStringLiteral("art/%1@2x.png").arg(QLatin1String(name)));
}

QImage doubled(const QImage &img)
{
    return img.scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

const char *const ArtNames[]
    = {"background", "board",         "button-join", "button-host",  "button-leave", "button-cancel", "sign-close",
       "sign-about", "sign-minimise", "about",       "result-frame", "cells",        "cursor-hand"};

QString rgb(QRgb c)
{
    return QStringLiteral("(%1, %2, %3, a %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

// First pixel of area whose colour fails ok, as a message; empty if none.
template <typename Ok>
QString firstBad(const QImage &img, const QRect &area, Ok ok)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!ok(x, y, img.pixel(x, y)))
                return QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(rgb(img.pixel(x, y)));
    return {};
}

// The nought as a list of rows and the columns it covers in each.
bool inNought(int x, int y)
{
    struct Rows
    {
        std::vector<int> rows, cols;
    };
    static const Rows ring[] = {
        {{2, 17}, {7, 8, 9, 10, 11, 12}}, {{3, 16}, {6, 7, 8, 9, 10, 11, 12, 13}}, {{4, 15}, {5, 6, 13, 14}},
        {{5, 6, 13, 14}, {4, 5, 14, 15}}, {{7, 8, 9, 10, 11, 12}, {3, 4, 15, 16}},
    };
    for (const Rows &r : ring)
        if (std::find(r.rows.begin(), r.rows.end(), y) != r.rows.end())
            return std::find(r.cols.begin(), r.cols.end(), x) != r.cols.end();
    return false;
}

bool inCross(int x, int y)
{
    return x >= 2 && x <= 17 && y >= 2 && y <= 17 && (std::abs(x - y) <= 1 || std::abs(x + y - 19) <= 1);
}

} // namespace

class TestArtwork : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void opaquePictures_data();
    void opaquePictures();
    void cellPictures_data();
    void cellPictures();
    void boardIsTheBackgroundBehindIt();
    void backgroundWindowsAreBlack_data();
    void backgroundWindowsAreBlack();
    void backgroundIsPlainWhereControlsLie_data();
    void backgroundIsPlainWhereControlsLie();
    void keyColour_data();
    void keyColour();
    void buttonBars_data();
    void buttonBars();
    void closeSign();
    void minimiseArrow();
    void questionMark();
    void aboutPanel();
    void resultFrame();
    void cursor();
    void denseSizes_data();
    void denseSizes();
    void denseKeepsWhatTheWindowReliesOn();
    void denseCaptionsRedrawn_data();
    void denseCaptionsRedrawn();
    void densePixelArtDoubled_data();
    void densePixelArtDoubled();
    void builtInPicturesAreTheirPngs();
};

void TestArtwork::sizes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::newRow("background") << "art/background.png" << QSize(600, 375);
    QTest::newRow("board") << "art/board.png" << QSize(330, 330);
    QTest::newRow("join") << "art/button-join.png" << QSize(154, 21);
    QTest::newRow("host") << "art/button-host.png" << QSize(154, 21);
    QTest::newRow("leave") << "art/button-leave.png" << QSize(154, 21);
    QTest::newRow("cancel") << "art/button-cancel.png" << QSize(86, 21);
    QTest::newRow("close") << "art/sign-close.png" << QSize(17, 17);
    QTest::newRow("about sign") << "art/sign-about.png" << QSize(10, 18);
    QTest::newRow("minimise") << "art/sign-minimise.png" << QSize(11, 17);
    QTest::newRow("about") << "art/about.png" << QSize(287, 283);
    QTest::newRow("result frame") << "art/result-frame.png" << QSize(242, 248);
    QTest::newRow("cells") << "art/cells.png" << QSize(100, 20);
    QTest::newRow("cursor") << "art/cursor-hand.png" << QSize(32, 32);
    QTest::newRow("icon 16") << "icons/16.png" << QSize(16, 16);
    QTest::newRow("icon 32") << "icons/32.png" << QSize(32, 32);
    QTest::newRow("icon 48") << "icons/48.png" << QSize(48, 48);
}

void TestArtwork::sizes()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QImage img = load(file);
    QVERIFY2(!img.isNull(), qPrintable(file + QStringLiteral(" does not load")));
    QCOMPARE(img.size(), size);
}

void TestArtwork::opaquePictures_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"background", "board", "sign-close", "cells"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestArtwork::opaquePictures()
{
    QFETCH(QString, name);
    const QImage img = art(qPrintable(name));
    QVERIFY(!img.isNull());
    const QString bad = firstBad(img, img.rect(), [](int, int, QRgb c) { return qAlpha(c) == 255; });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
}

void TestArtwork::cellPictures_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QRgb>("frame");
    QTest::addColumn<QRgb>("sign");
    QTest::addColumn<int>("signPixels");
    const QRgb silver = qRgb(192, 192, 192), yellow = qRgb(255, 255, 0), red = qRgb(255, 0, 0);
    QTest::newRow("0 empty") << 0 << silver << Black << 0;
    QTest::newRow("1 cross") << 1 << silver << red << 88;
    QTest::newRow("2 nought") << 2 << silver << qRgb(51, 255, 0) << 76;
    QTest::newRow("3 last cross") << 3 << yellow << red << 88;
    QTest::newRow("4 last nought") << 4 << yellow << qRgb(64, 224, 0) << 76;
}

void TestArtwork::cellPictures()
{
    QFETCH(int, number);
    QFETCH(QRgb, frame);
    QFETCH(QRgb, sign);
    QFETCH(int, signPixels);
    const QImage strip = art("cells");
    QCOMPARE(strip.size(), QSize(100, 20));
    const QImage cell = strip.copy(20 * number, 0, 20, 20);

    int signCount = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool onFrame = x == 0 || y == 0 || x == 19 || y == 19;
            const bool cross = number == 1 || number == 3, nought = number == 2 || number == 4;
            QRgb want = onFrame ? frame : Black;
            if (!onFrame && ((cross && inCross(x, y)) || (nought && inNought(x, y)))) {
                want = sign;
                ++signCount;
            }
            if (cell.pixel(x, y) != want)
                QFAIL(qPrintable(QStringLiteral("picture %1, pixel (%2, %3) is %4, should be %5")
                                     .arg(number)
                                     .arg(x)
                                     .arg(y)
                                     .arg(rgb(cell.pixel(x, y)), rgb(want))));
        }
    QCOMPARE(signCount, signPixels);
}

void TestArtwork::boardIsTheBackgroundBehindIt()
{
    const QImage background = art("background");
    const QImage board = art("board");
    QCOMPARE(board.size(), QSize(330, 330));
    const QString bad
        = firstBad(board, board.rect(), [&](int x, int y, QRgb c) { return c == background.pixel(32 + x, 23 + y); });
    QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("board ") + bad));
}

void TestArtwork::backgroundWindowsAreBlack_data()
{
    QTest::addColumn<QRect>("window");
    QTest::newRow("small buttons") << QRect(QPoint(564, 132), QPoint(594, 203));
    QTest::newRow("log box") << QRect(QPoint(377, 280), QPoint(547, 336));
}

void TestArtwork::backgroundWindowsAreBlack()
{
    QFETCH(QRect, window);
    const QImage img = art("background");
    QVERIFY(!img.isNull());
    const QString bad = firstBad(img, window, [](int, int, QRgb c) { return c == Black; });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
}

void TestArtwork::backgroundIsPlainWhereControlsLie_data()
{
    QTest::addColumn<QRect>("area");
    QTest::newRow("board") << QRect(QPoint(30, 23), QPoint(362, 352));
    QTest::newRow("start screen controls") << QRect(QPoint(376, 20), QPoint(540, 240));
    QTest::newRow("logo") << QRect(QPoint(96, 128), QPoint(270, 197));
}

void TestArtwork::backgroundIsPlainWhereControlsLie()
{
    QFETCH(QRect, area);
    const QImage img = art("background");
    QVERIFY(!img.isNull());
    // Only the faint streak along the start of the board's bottom row may
    // differ, and only by being a little darker.
    const QRect streak(QPoint(32, 352), QPoint(86, 352));
    const QString bad = firstBad(img, area, [&](int x, int y, QRgb c) {
        if (c == Field)
            return true;
        if (!streak.contains(x, y))
            return false;
        const int dr = qRed(Field) - qRed(c), dg = qGreen(Field) - qGreen(c), db = qBlue(Field) - qBlue(c);
        return dr >= 0 && dr <= 20 && dg >= 0 && dg <= 20 && db >= 0 && db <= 20;
    });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
}

void TestArtwork::keyColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allCorners");
    QTest::newRow("join") << "button-join" << true;
    QTest::newRow("host") << "button-host" << true;
    QTest::newRow("leave") << "button-leave" << true;
    QTest::newRow("cancel") << "button-cancel" << true;
    QTest::newRow("about") << "about" << true;
    QTest::newRow("result frame") << "result-frame" << true;
    QTest::newRow("about sign") << "sign-about" << false;
    QTest::newRow("minimise") << "sign-minimise" << false;
}

// The bottom-left pixel names the colour that is not drawn.
void TestArtwork::keyColour()
{
    QFETCH(QString, name);
    QFETCH(bool, allCorners);
    const QImage img = art(qPrintable(name));
    QVERIFY(!img.isNull());
    const int r = img.width() - 1, b = img.height() - 1;
    QCOMPARE(rgb(img.pixel(0, b)), rgb(Magenta));
    if (allCorners) {
        QCOMPARE(rgb(img.pixel(0, 0)), rgb(Magenta));
        QCOMPARE(rgb(img.pixel(r, 0)), rgb(Magenta));
        QCOMPARE(rgb(img.pixel(r, b)), rgb(Magenta));
    }
}

void TestArtwork::buttonBars_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("join") << "button-join";
    QTest::newRow("host") << "button-host";
    QTest::newRow("leave") << "button-leave";
    QTest::newRow("cancel") << "button-cancel";
}

void TestArtwork::buttonBars()
{
    QFETCH(QString, name);
    const QImage img = art(qPrintable(name));
    QVERIFY(!img.isNull());
    const QRgb bar = qRgb(166, 167, 166), ink = qRgb(52, 50, 52);
    int barPixels = 0, inkPixels = 0;
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            barPixels += c == bar;
            inkPixels += c == ink;
            if (c != Magenta && qGray(c) < 80) { // the letters: darker than the bevel
                left = std::min(left, x);
                right = std::max(right, x);
                QVERIFY2(x >= 2 && x < img.width() - 2 && y >= 2 && y < img.height() - 2,
                         qPrintable(QStringLiteral("letter pixel on the rim at (%1, %2)").arg(x).arg(y)));
            }
        }
    QVERIFY2(barPixels * 2 > img.width() * img.height(), "the bar is mostly (166, 167, 166)");
    QVERIFY2(inkPixels > 20, "no letters in (52, 50, 52)");
    // the words are centred across the bar
    QVERIFY2(std::abs((left + right + 1) - img.width()) <= 4,
             qPrintable(QStringLiteral("letters span columns %1..%2").arg(left).arg(right)));
}

void TestArtwork::closeSign()
{
    const QImage img = art("sign-close");
    QCOMPARE(img.size(), QSize(17, 17));
    int green = 0;
    // A 5 x 5 grid of 3 x 3 blocks starting at (1, 1); both diagonals lit.
    const QString bad = firstBad(img, img.rect(), [&](int x, int y, QRgb c) {
        const bool inGrid = x >= 1 && x <= 15 && y >= 1 && y <= 15;
        const int bx = (x - 1) / 3, by = (y - 1) / 3;
        const bool lit = inGrid && (bx == by || bx + by == 4);
        green += lit;
        return c == (lit ? SignGreen : Black);
    });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
    QCOMPARE(green, 9 * 9);
}

void TestArtwork::minimiseArrow()
{
    const QImage img = art("sign-minimise");
    QCOMPARE(img.size(), QSize(11, 17));
    // Width of the arrow in each row: shaft, head, point.
    const int widths[17] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 11, 11, 11, 9, 7, 5, 3, 1};
    const QString bad = firstBad(img, img.rect(), [&](int x, int y, QRgb c) {
        const int from = (11 - widths[y]) / 2;
        const bool lit = x >= from && x < from + widths[y];
        return c == (lit ? SignGreen : Magenta);
    });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
}

void TestArtwork::questionMark()
{
    const QImage img = art("sign-about");
    QCOMPARE(img.size(), QSize(10, 18));
    const QString bad = firstBad(img, img.rect(), [](int, int, QRgb c) { return c == SignGreen || c == Magenta; });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
    auto greenIn = [&](int y) {
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == SignGreen;
        return n;
    };
    // the dot fills the two bottom rows and stands apart from the hook
    QVERIFY(greenIn(17) >= 2);
    QVERIFY(greenIn(16) >= 2);
    QCOMPARE(greenIn(15), 0);
    QVERIFY(greenIn(0) > 0);
}

void TestArtwork::aboutPanel()
{
    const QImage img = art("about");
    QCOMPARE(img.size(), QSize(287, 283));
    // Inside the panel (its round corners aside) there is only black and
    // green text smoothed onto black: nothing of the frame, all text inside.
    const QRect panel(QPoint(19, 17), QPoint(267, 265));
    int fullGreen = 0;
    for (const QRect &part : {panel.adjusted(12, 0, -12, 0), panel.adjusted(0, 12, 0, -12)}) {
        const QString bad = firstBad(img, part, [&](int, int, QRgb c) {
            fullGreen += c == qRgb(52, 255, 0);
            return qBlue(c) == 0 && std::abs(qRed(c) * 255 - qGreen(c) * 52) <= 2 * 255;
        });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
    QVERIFY2(fullGreen > 200, "no text in (52, 255, 0)");
    // and the text keeps off the panel's edge
    const QString edge = firstBad(img, panel, [&](int x, int y, QRgb c) {
        const bool onEdge = x == panel.left() || x == panel.right() || y == panel.top() || y == panel.bottom();
        const bool nearCorner
            = (x < panel.left() + 12 || x > panel.right() - 12) && (y < panel.top() + 12 || y > panel.bottom() - 12);
        return !onEdge || nearCorner || c == Black;
    });
    QVERIFY2(edge.isEmpty(), qPrintable(edge));
}

void TestArtwork::resultFrame()
{
    const QImage img = art("result-frame");
    QCOMPARE(img.size(), QSize(242, 248));
    const QString screen
        = firstBad(img, QRect(QPoint(23, 33), QPoint(211, 215)), [](int, int, QRgb c) { return c == Black; });
    QVERIFY2(screen.isEmpty(), qPrintable(screen));
    // "Да" and "Нет" are written in black across the middle of their labels;
    // what lies under those words has to be light.
    for (const QRect &label : {QRect(22, 207, 65, 38), QRect(153, 207, 68, 39)}) {
        QRect words(0, 0, 40, 16);
        words.moveCenter(label.center());
        const QString bad = firstBad(img, words, [](int, int, QRgb c) {
            return c != Magenta && qRed(c) >= 120 && qGreen(c) >= 120 && qBlue(c) >= 120;
        });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
}

void TestArtwork::cursor()
{
    const QImage img = art("cursor-hand");
    QCOMPARE(img.size(), QSize(32, 32));
    const QRect hand(0, 0, 15, 14);
    int black = 0, white = 0;
    const QString bad = firstBad(img, img.rect(), [&](int x, int y, QRgb c) {
        if (qAlpha(c) == 0)
            return true;
        black += c == Black;
        white += c == 0xffffffff;
        return hand.contains(x, y) && (c == Black || c == 0xffffffff);
    });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
    QVERIFY(black > 0 && white > 0);
    QCOMPARE(rgb(img.pixel(2, 1)), rgb(Black)); // the finger tip, the hot spot
}

void TestArtwork::denseSizes_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : ArtNames)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestArtwork::denseSizes()
{
    QFETCH(QString, name);
    const QImage one = art(qPrintable(name)), two = dense(qPrintable(name));
    QVERIFY2(!one.isNull() && !two.isNull(), qPrintable(name));
    QCOMPARE(two.size(), one.size() * 2);
}

// The key colours, the black windows and the board's identity with the
// background behind it, at twice the density.
void TestArtwork::denseKeepsWhatTheWindowReliesOn()
{
    for (const char *name : {"button-join", "button-host", "button-leave", "button-cancel", "about", "result-frame",
                             "sign-about", "sign-minimise"}) {
        const QImage img = dense(name);
        QVERIFY2(img.pixel(0, img.height() - 1) == Magenta, name);
    }
    for (const char *name : {"background", "board", "sign-close", "cells"}) {
        const QString bad
            = firstBad(dense(name), dense(name).rect(), [](int, int, QRgb c) { return qAlpha(c) == 255; });
        QVERIFY2(bad.isEmpty(), qPrintable(name + QStringLiteral(": ") + bad));
    }
    const QImage background = dense("background");
    for (const QRect &window : {QRect(QPoint(564, 132), QPoint(594, 203)), QRect(QPoint(377, 280), QPoint(547, 336))}) {
        const QRect area(window.topLeft() * 2, window.size() * 2);
        const QString bad = firstBad(background, area, [](int, int, QRgb c) { return c == Black; });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
    QCOMPARE(dense("board"), background.copy(64, 46, 660, 660));
    const QImage frame = dense("result-frame");
    const QString screen
        = firstBad(frame, QRect(QPoint(46, 66), QPoint(423, 431)), [](int, int, QRgb c) { return c == Black; });
    QVERIFY2(screen.isEmpty(), qPrintable(screen));
}

void TestArtwork::denseCaptionsRedrawn_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"button-join", "button-host", "button-leave", "button-cancel", "about"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Words are drawn anew with a font of twice the size, not blown up: a
// doubling of the ordinary picture leaves many of their pixels different.
void TestArtwork::denseCaptionsRedrawn()
{
    QFETCH(QString, name);
    const QImage two = dense(qPrintable(name)), blown = doubled(art(qPrintable(name)));
    QCOMPARE(two.size(), blown.size());
    int differ = 0;
    for (int y = 0; y < two.height(); ++y)
        for (int x = 0; x < two.width(); ++x)
            differ += two.pixel(x, y) != blown.pixel(x, y);
    QVERIFY2(differ > 200, qPrintable(QString::number(differ) + " pixels differ"));
    if (name.startsWith("button")) {
        // Redrawn, the letters still keep off the bevel.
        const QString bad = firstBad(two, two.rect(), [&](int x, int y, QRgb c) {
            const bool letter = c != Magenta && qGray(c) < 80;
            return !letter || (x >= 4 && x < two.width() - 4 && y >= 4 && y < two.height() - 4);
        });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
}

void TestArtwork::densePixelArtDoubled_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"sign-close", "sign-about", "sign-minimise", "cells", "cursor-hand"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The signs, the cells and the cursor are pixel art: at twice the density
// each pixel is a 2 x 2 block, so their exact shapes checked above hold there too.
void TestArtwork::densePixelArtDoubled()
{
    QFETCH(QString, name);
    QCOMPARE(dense(qPrintable(name)), doubled(art(qPrintable(name))));
}

// The start screen's pictures are built into the program as runs; each must
// give exactly what reading its PNG gives, alpha and density included.
void TestArtwork::builtInPicturesAreTheirPngs()
{
    int count = 0, withAlpha = 0;
    for (const NamedRunPicture *entry = BuiltInArt; entry->path; ++entry, ++count) {
        const QString path = QString::fromLatin1(entry->path);
        QVERIFY2(path.startsWith(QLatin1String(":/")), entry->path);
        const QImage png = ReadPng(QStringLiteral(PELGAR_SOURCE_DIR "/resources/") + path.mid(2));
        QVERIFY2(!png.isNull(), entry->path);
        const QImage built = ToImage(*entry->picture);
        QCOMPARE(built.format(), png.format());
        QCOMPARE(built.devicePixelRatio(), png.devicePixelRatio());
        QVERIFY2(built == png, entry->path);
        QCOMPARE(BuiltInPicture(path), entry->picture);
        // Not also among the resources, where it would be carried twice.
        QVERIFY2(!QFile::exists(path), entry->path);
        withAlpha += entry->picture->alpha;
    }
    QVERIFY(count >= 20);
    QVERIFY(withAlpha > 0);
    QVERIFY(!BuiltInPicture(QStringLiteral(":/art/board.png")));
}

QTEST_GUILESS_MAIN(TestArtwork)
#include "tst_artwork.moc"
