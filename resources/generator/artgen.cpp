// Draws every picture of the game and writes them as PNG files:
//   artgen <resources dir>   ->   <dir>/art/*.png, <dir>/icons/*.png
// The output is committed; rerun this only to change the look.

#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace {

// Pictures that are drawn keyed treat this colour as see-through.
constexpr QRgb Magenta = 0xffff00ff;
constexpr QRgb Black = 0xff000000;
constexpr QRgb Field = 0xff3c3e3c;      // 60, 62, 60
constexpr QRgb SignGreen = 0xff339900;  // 51, 153, 0
constexpr QRgb AboutGreen = 0xff34ff00; // 52, 255, 0

const char *const FontFamily = "Liberation Sans";

// Pixels per pixel of the window's layout: 1, or 2 for dense screens. The
// drawings take their sizes in layout pixels and multiply by it.
int S = 1;
double u(double v)
{
    return v * S;
}
QRectF u(const QRectF &r)
{
    return {r.x() * S, r.y() * S, r.width() * S, r.height() * S};
}
QRect u(const QRect &r)
{
    return {r.x() * S, r.y() * S, r.width() * S, r.height() * S};
}

struct V2
{
    double x, y;
};
V2 u(V2 p)
{
    return {p.x * S, p.y * S};
}

// Pixel art is not redrawn: each pixel becomes an S x S block.
QImage blocks(const QImage &img)
{
    return img.scaled(img.size() * S, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

QRgb mix(QRgb a, QRgb b, double t)
{
    auto ch = [t](int u, int v) { return int(std::lround(u + (v - u) * t)); };
    return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
}

// Blends a pixel in. Over the key colour there is no half-way: a pinkish
// fringe would show on screen, so the pixel is either taken or left.
void put(QImage &img, int x, int y, QRgb c, double cover)
{
    if (cover <= 0.0 || !img.rect().contains(x, y))
        return;
    const QRgb under = img.pixel(x, y);
    if (under == Magenta) {
        if (cover >= 0.5)
            img.setPixel(x, y, c);
        return;
    }
    img.setPixel(x, y, cover >= 1.0 ? c : mix(under, c, cover));
}

void fill(QImage &img, const QRect &r, QRgb c)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            img.setPixel(x, y, c);
}

// ---- metal ---------------------------------------------------------------

// Lit from the upper left, like every skin of its kind; n is a unit normal
// with z towards the viewer. albedo > 1 gives the light grey plates.
QRgb metal(double nx, double ny, double nz, double albedo = 1.0)
{
    const double lx = -0.45, ly = -0.70, lz = 0.55;
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ll);
    double hx = lx / ll, hy = ly / ll, hz = lz / ll + 1.0;
    const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    hx /= hl, hy /= hl, hz /= hl;
    const double spec = std::pow(std::max(0.0, nx * hx + ny * hy + nz * hz), 28.0);
    const double g = std::clamp(34.0 + 150.0 * albedo * diffuse + 95.0 * spec, 0.0, 255.0);
    const int v = int(std::lround(g));
    return qRgb(v, std::min(255, v + 2), v);
}

// A tube of half thickness h around a centre line; offset(p) is the vector
// from the nearest point of the centre line to p.
void tube(QImage &img, QRect area, double h, const std::function<V2(V2)> &offset)
{
    area &= img.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const V2 v = offset({x + 0.5, y + 0.5});
            const double d = std::hypot(v.x, v.y);
            const double cover = clamp01(h + 0.5 - d);
            if (cover <= 0.0)
                continue;
            const double t = std::min(d / h, 0.97);
            const double ux = d > 1e-9 ? v.x / d : 0.0, uy = d > 1e-9 ? v.y / d : 0.0;
            put(img, x, y, metal(ux * t, uy * t, std::sqrt(1.0 - t * t)), cover);
        }
}

void pipe(QImage &img, V2 a, V2 b, double h)
{
    a = u(a), b = u(b), h = u(h);
    const QRect area(int(std::floor(std::min(a.x, b.x) - h - 1)), int(std::floor(std::min(a.y, b.y) - h - 1)),
                     int(std::abs(b.x - a.x) + 2 * h + 3), int(std::abs(b.y - a.y) + 2 * h + 3));
    tube(img, area, h, [a, b](V2 p) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        const double s = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        return V2{p.x - (a.x + s * dx), p.y - (a.y + s * dy)};
    });
}

// Signed distance to a rounded rectangle and its outward direction.
double roundedBox(QRectF r, double radius, V2 p, V2 *dir)
{
    const double cx = r.center().x(), cy = r.center().y();
    const double px = p.x - cx, py = p.y - cy;
    const double sx = px < 0 ? -1 : 1, sy = py < 0 ? -1 : 1;
    const double qx = std::abs(px) - (r.width() / 2 - radius);
    const double qy = std::abs(py) - (r.height() / 2 - radius);
    if (qx > 0 && qy > 0) {
        const double len = std::hypot(qx, qy);
        *dir = {sx * qx / len, sy * qy / len};
        return len - radius;
    }
    *dir = qx > qy ? V2{sx, 0} : V2{0, sy};
    return std::max(qx, qy) - radius;
}

// A closed loop of pipe whose centre line is a rounded rectangle: the bends
// are the rounded joints of the frames.
void pipeLoop(QImage &img, QRectF centre, double radius, double h)
{
    centre = u(centre), radius = u(radius), h = u(h);
    const QRect area = centre.adjusted(-h - 2, -h - 2, h + 2, h + 2).toAlignedRect();
    tube(img, area, h, [centre, radius](V2 p) {
        V2 dir;
        const double s = roundedBox(centre, radius, p, &dir);
        return V2{dir.x * s, dir.y * s};
    });
}

// A fitting clamped around a pipe: a short, slightly fatter ring with dark
// seams at both ends.
void collar(QImage &img, V2 c, bool alongX, double h, int halfLength = 2)
{
    c = u(c), h = u(h), halfLength *= S;
    const double r = h + u(1.5);
    for (int i = -halfLength; i < halfLength; ++i)
        for (int j = int(std::floor(-r - 1)); j <= int(std::ceil(r)); ++j) {
            const int x = alongX ? int(std::floor(c.x)) + i : int(std::floor(c.x)) + j;
            const int y = alongX ? int(std::floor(c.y)) + j : int(std::floor(c.y)) + i;
            const double across = alongX ? y + 0.5 - c.y : x + 0.5 - c.x;
            const double cover = clamp01(r + 0.5 - std::abs(across));
            const double t = std::min(std::abs(across) / r, 0.97) * (across < 0 ? -1 : 1);
            QRgb col = alongX ? metal(0, t, std::sqrt(1 - t * t)) : metal(t, 0, std::sqrt(1 - t * t));
            if (i < -halfLength + S || i >= halfLength - S)
                col = mix(col, Black, 0.45);
            put(img, x, y, col, cover);
        }
}

// A flat plate with a bevelled rim.
void plate(QImage &img, QRectF r, double radius, double albedo, double bevel = 3.0)
{
    r = u(r), radius = u(radius), bevel = u(bevel);
    const QRect area = r.toAlignedRect() & img.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            V2 dir;
            const double inside = -roundedBox(r, radius, {x + 0.5, y + 0.5}, &dir);
            const double cover = clamp01(inside + 0.5);
            if (cover <= 0.0)
                continue;
            const double s = 0.75 * clamp01(1.0 - inside / bevel);
            put(img, x, y, metal(dir.x * s, dir.y * s, std::sqrt(1 - s * s), albedo), cover);
        }
}

void rivet(QImage &img, V2 c, double r)
{
    c = u(c), r = u(r);
    for (int y = int(c.y - r - 1); y <= int(c.y + r + 1); ++y)
        for (int x = int(c.x - r - 1); x <= int(c.x + r + 1); ++x) {
            const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
            const double d = std::hypot(dx, dy);
            const double cover = clamp01(r + 0.5 - d);
            const double t = std::min(d / r, 0.97);
            const double ux = d > 1e-9 ? dx / d : 0, uy = d > 1e-9 ? dy / d : 0;
            put(img, x, y, metal(ux * t, uy * t, std::sqrt(1 - t * t), 1.2), cover);
        }
}

// ---- text ----------------------------------------------------------------

QFont font(int pixelSize, bool bold = false)
{
    QFont f(QString::fromLatin1(FontFamily));
    f.setPixelSize(pixelSize * S);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Coverage of the text as drawn centred in box; grey antialiasing only,
// so the result does not depend on any screen's subpixel order.
QImage textCoverage(QSize size, const QFont &f, const QString &text, const QRect &box)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
    p.end();
    return layer;
}

// levels > 0 rounds the edge shades to that many steps, which keeps the
// button bars to a handful of colours.
void drawText(QImage &img, const QFont &f, const QString &text, const QRect &box, QRgb colour, int levels = 0)
{
    if (QFontMetrics(f).horizontalAdvance(text) > box.width()) {
        std::fprintf(stderr, "artgen: \"%s\" does not fit\n", qPrintable(text));
        std::exit(1);
    }
    const QImage layer = textCoverage(img.size(), f, text, box);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            double a = qAlpha(layer.pixel(x, y)) / 255.0;
            if (levels > 0)
                a = std::round(a * levels) / levels;
            if (a > 0)
                img.setPixel(x, y, mix(img.pixel(x, y), colour, a));
        }
}

// ---- pictures --------------------------------------------------------------

QImage background()
{
    QImage img(u(600), u(375), QImage::Format_RGB32);
    img.fill(Black); // shows only outside the rounded corners
    fill(img, u(QRect(4, 4, 592, 367)), Field);

    // Shadows of the top and bottom pipes; they stop short of row 20 and of
    // row 354 so the board and the controls sit on the plain field.
    for (int k = 0; k < 9 * S; ++k) {
        const double a = 0.85 * std::pow(1.0 - k / (9.0 * S), 1.6);
        for (int x = 4 * S; x < 596 * S; ++x) {
            img.setPixel(x, 11 * S + k, mix(Field, Black, a));
            img.setPixel(x, 364 * S - 1 - k, mix(Field, Black, a));
        }
    }
    // The worn spot at the board's lower left.
    for (int x = 32 * S; x < 87 * S; ++x)
        for (int y = 352 * S; y < 353 * S; ++y)
            img.setPixel(x, y, mix(Field, Black, 0.08 + 0.06 * (x / S % 3 == 0)));

    // Struts that hold the log screen; drawn first so the pipes cover their ends.
    pipe(img, {400.5, 344}, {400.5, 370}, 3);
    pipe(img, {524.5, 344}, {524.5, 370}, 3);
    pipe(img, {552, 309.5}, {595, 309.5}, 3);

    pipeLoop(img, QRectF(5.5, 5.5, 589, 364), 18, 5.5);
    for (double x : {26.0, 574.0}) {
        collar(img, {x, 5.5}, true, 5.5);
        collar(img, {x, 369.5}, true, 5.5);
    }
    for (double y : {26.0, 349.0}) {
        collar(img, {5.5, y}, false, 5.5);
        collar(img, {594.5, y}, false, 5.5);
    }

    // The bracket on the right pipe with the window for the three small buttons.
    collar(img, {594.5, 118}, false, 5.5);
    collar(img, {594.5, 220}, false, 5.5);
    plate(img, QRectF(554, 121, 60, 95), 7, 1.05);
    fill(img, u(QRect(563, 131, 33, 74)), qRgb(22, 23, 22));
    fill(img, u(QRect(564, 132, 31, 72)), Black);
    rivet(img, {558.5, 125.5}, 2.2);
    rivet(img, {558.5, 210.5}, 2.2);

    // The log screen in its own loop of pipe; square inside, round outside.
    pipeLoop(img, QRectF(372, 273, 181, 72), 5, 5);
    for (double y : {290.0, 328.0}) {
        collar(img, {372, y}, false, 5);
        collar(img, {553, y}, false, 5);
    }
    fill(img, u(QRect(377, 278, 171, 62)), Black);
    return img;
}

QImage buttonBar(int width, const QString &words)
{
    const QRgb bar = qRgb(166, 167, 166);
    QImage img(width, 21, QImage::Format_RGB32);
    img.fill(bar);
    const int w = width, h = 21;
    for (int x = 0; x < w; ++x) {
        img.setPixel(x, 0, qRgb(222, 223, 222));
        img.setPixel(x, 1, qRgb(194, 195, 194));
        img.setPixel(x, h - 2, qRgb(128, 129, 128));
        img.setPixel(x, h - 1, qRgb(92, 93, 92));
    }
    for (int y = 1; y < h - 1; ++y) {
        img.setPixel(0, y, qRgb(222, 223, 222));
        img.setPixel(1, y, qRgb(194, 195, 194));
        img.setPixel(w - 2, y, qRgb(128, 129, 128));
        img.setPixel(w - 1, y, qRgb(92, 93, 92));
    }
    img.setPixel(1, h - 2, qRgb(166, 167, 166));
    img.setPixel(w - 2, 1, qRgb(166, 167, 166));
    // Cut corners: three pixels each, so the bar reads as rounded.
    for (V2 c : {V2{0, 0}, V2{double(w - 1), 0}, V2{0, double(h - 1)}, V2{double(w - 1), double(h - 1)}}) {
        const int x = int(c.x), y = int(c.y);
        const int dx = x == 0 ? 1 : -1, dy = y == 0 ? 1 : -1;
        img.setPixel(x, y, Magenta);
        img.setPixel(x + dx, y, Magenta);
        img.setPixel(x, y + dy, Magenta);
    }
    // The bevel is pixel art; the words are drawn at the full resolution.
    img = blocks(img);
    drawText(img, font(13), words, u(QRect(2, 1, w - 4, h - 3)), qRgb(52, 50, 52), 4);
    return img;
}

QImage signClose()
{
    QImage img(17, 17, QImage::Format_RGB32);
    img.fill(Black);
    for (int i = 0; i < 5; ++i) {
        fill(img, QRect(1 + 3 * i, 1 + 3 * i, 3, 3), SignGreen);
        fill(img, QRect(13 - 3 * i, 1 + 3 * i, 3, 3), SignGreen);
    }
    return blocks(img);
}

QImage fromRows(std::initializer_list<const char *> rows, QRgb ink, QRgb paper)
{
    const int w = int(std::strlen(*rows.begin()));
    QImage img(w, int(rows.size()), QImage::Format_RGB32);
    int y = 0;
    for (const char *row : rows) {
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, row[x] == '#' ? ink : paper);
        ++y;
    }
    return img;
}

QImage signAbout()
{
    return blocks(fromRows(
        {
            "..######..",
            ".########.",
            "###....###",
            "##......##",
            "##......##",
            "........##",
            ".......###",
            "......###.",
            ".....###..",
            "....###...",
            "....##....",
            "....##....",
            "....##....",
            "....##....",
            "..........",
            "..........",
            "....##....",
            "....##....",
        },
        SignGreen, Magenta));
}

QImage signMinimise()
{
    QImage img(11, 17, QImage::Format_RGB32);
    img.fill(Magenta);
    for (int y = 0; y < 17; ++y) {
        // shaft, then the full-width head, then two pixels narrower a row
        const int half = y <= 8 ? 2 : y <= 11 ? 5 : 5 - (y - 11);
        for (int x = 5 - half; x <= 5 + half; ++x)
            img.setPixel(x, y, SignGreen);
    }
    return blocks(img);
}

QImage aboutPicture()
{
    QImage img(u(287), u(283), QImage::Format_RGB32);
    img.fill(Magenta);
    const QRectF panel(19, 17, 249, 249);
    pipeLoop(img, panel.adjusted(-6, -6, 6, 6), 16, 6);
    // Joints at both ends of every bend.
    for (double y : {35.0, 248.0}) {
        collar(img, {13, y}, false, 6);
        collar(img, {274, y}, false, 6);
    }
    for (double x : {37.0, 250.0}) {
        collar(img, {x, 11}, true, 6);
        collar(img, {x, 272}, true, 6);
    }
    // Brackets halfway along each side.
    plate(img, QRectF(2, 121, 19, 41), 4, 1.0);
    plate(img, QRectF(266, 121, 19, 41), 4, 1.0);
    plate(img, QRectF(123, 0, 41, 19), 4, 1.0);
    plate(img, QRectF(123, 264, 41, 19), 4, 1.0);
    for (V2 c :
         {V2{8, 127}, V2{8, 155}, V2{279, 127}, V2{279, 155}, V2{129, 6}, V2{157, 6}, V2{129, 277}, V2{157, 277}})
        rivet(img, c, 2.0);

    // The black panel with rounded corners, over the inner rim of the loop.
    const QRect area = u(panel).toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            V2 dir;
            const double inside = -roundedBox(u(panel), u(10), {x + 0.5, y + 0.5}, &dir);
            put(img, x, y, Black, clamp01(inside + 0.5));
        }

    struct Line
    {
        const char16_t *text;
        int size;
        bool bold;
        int gapBefore;
    };
    const Line lines[] = {
        {u"Pelgar", 30, true, 0},
        {u"пять в ряд по сети", 14, false, 0},
        {u"версия 1.1", 12, false, 6},
        {u"январь 2007", 12, false, 0},
        {u"Авторы:", 14, true, 14},
        {u"Программа:", 12, false, 4},
        {u"the Pelgar authors", 13, true, 0},
        {u"Графика:", 12, false, 6},
        {u"the Pelgar authors", 13, true, 0},
        {u"Ждём ваших предложений", 12, false, 14},
        {u"и замечаний!", 12, false, 0},
    };
    int total = 0;
    for (const Line &l : lines)
        total += l.gapBefore * S + QFontMetrics(font(l.size, l.bold)).height();
    int y = area.top() + (area.height() - total) / 2;
    for (const Line &l : lines) {
        const QFont f = font(l.size, l.bold);
        const int h = QFontMetrics(f).height();
        y += l.gapBefore * S;
        // 14 pixels off either side keeps the words clear of the rounded corners
        drawText(img, f, QString::fromUtf16(l.text), QRect(area.left() + u(14), y, area.width() - u(28), h),
                 AboutGreen);
        y += h;
    }
    return img;
}

QImage resultFrame()
{
    QImage img(u(242), u(248), QImage::Format_RGB32);
    img.fill(Magenta);
    pipe(img, {17, 20}, {17, 232}, 6);
    pipe(img, {218, 20}, {218, 232}, 6);
    // Top and bottom: two wide segments each, tied by a narrow bar. The
    // answers are written on the bottom ones, so those are light.
    pipe(img, {100, 19.5}, {138, 19.5}, 4);
    pipe(img, {92, 231.5}, {148, 231.5}, 4);
    plate(img, QRectF(6, 5, 100, 28), 8, 1.45);
    plate(img, QRectF(132, 5, 100, 28), 8, 1.45);
    plate(img, QRectF(7, 216, 93, 31), 8, 1.6);
    plate(img, QRectF(141, 216, 93, 31), 8, 1.6);
    for (V2 c : {V2{13, 12}, V2{99, 12}, V2{139, 12}, V2{225, 12}, V2{14, 239}, V2{227, 239}})
        rivet(img, c, 2.0);
    fill(img, u(QRect(23, 33, 189, 183)), Black);
    return img;
}

QImage cells()
{
    QImage img(100, 20, QImage::Format_RGB32);
    img.fill(Black);
    const QRgb frames[5]
        = {qRgb(192, 192, 192), qRgb(192, 192, 192), qRgb(192, 192, 192), qRgb(255, 255, 0), qRgb(255, 255, 0)};
    const QRgb noughts[5] = {0, 0, qRgb(51, 255, 0), 0, qRgb(64, 224, 0)};
    for (int n = 0; n < 5; ++n) {
        const int ox = 20 * n;
        for (int i = 0; i < 20; ++i) {
            img.setPixel(ox + i, 0, frames[n]);
            img.setPixel(ox + i, 19, frames[n]);
            img.setPixel(ox, i, frames[n]);
            img.setPixel(ox + 19, i, frames[n]);
        }
        for (int y = 2; y <= 17; ++y)
            for (int x = 2; x <= 17; ++x) {
                if ((n == 1 || n == 3) && (std::abs(x - y) <= 1 || std::abs(x + y - 19) <= 1))
                    img.setPixel(ox + x, y, qRgb(255, 0, 0));
                if (n == 2 || n == 4) {
                    // The ring by rows from its top or bottom edge: where its
                    // outer side starts; the two outer rows are solid.
                    static const int outerLeft[8] = {7, 6, 5, 4, 4, 3, 3, 3};
                    const int ry = std::min(y - 2, 17 - y);
                    const int mx = std::min(x, 19 - x);
                    const int left = outerLeft[ry];
                    if (mx >= left && (ry <= 1 || mx <= left + 1))
                        img.setPixel(ox + x, y, noughts[n]);
                }
            }
    }
    return blocks(img);
}

QImage cursorHand()
{
    const char *rows[14] = {
        "...............", "..##...........", ".#oo#..........", ".#ooo#.........", "..#ooo#........",
        "...#ooo###.....", "....#oo#oo#....", "..###ooo#oo#...", ".#oo#oooo#oo#..", ".#ooo#ooooooo#.",
        "..#oooooooooo#.", "...#ooooooooo#.", "....##ooooo##..", "......#####....",
    };
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 15; ++x) {
            if (rows[y][x] == '#')
                img.setPixel(x, y, 0xff000000);
            else if (rows[y][x] == 'o')
                img.setPixel(x, y, 0xffffffff);
        }
    return blocks(img);
}

QImage icon(int s)
{
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = s / 16.0;
    const double border = std::max(1.0, std::round(u));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 152, 150));
    p.drawRoundedRect(QRectF(0, 0, s, s), 2 * u, 2 * u);
    p.setBrush(QColor(28, 30, 28));
    p.drawRoundedRect(QRectF(border, border, s - 2 * border, s - 2 * border), u, u);

    QPen cross(QColor(255, 0, 0), 2.2 * u, Qt::SolidLine, Qt::FlatCap);
    p.setPen(cross);
    p.drawLine(QPointF(3 * u, 3 * u), QPointF(9 * u, 9 * u));
    p.drawLine(QPointF(9 * u, 3 * u), QPointF(3 * u, 9 * u));
    // the nought hides what it covers of the cross, with a dark rim around it
    p.setBrush(QColor(28, 30, 28));
    p.setPen(QPen(QColor(28, 30, 28), 3.4 * u));
    p.drawEllipse(QPointF(10 * u, 10 * u), 3.4 * u, 3.4 * u);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(51, 255, 0), 1.9 * u));
    p.drawEllipse(QPointF(10 * u, 10 * u), 3.4 * u, 3.4 * u);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen <resources dir>\n");
        return 2;
    }
    // Another face would silently change every word; refuse instead.
    const QString family = QFontInfo(font(13)).family();
    if (family != QString::fromLatin1(FontFamily)) {
        std::fprintf(stderr, "artgen: font \"%s\" not installed (got \"%s\")\n", FontFamily, qPrintable(family));
        return 1;
    }

    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.mkpath(QStringLiteral("art")) || !root.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "artgen: cannot write into %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    auto save = [&](const QImage &img, const char *name) {
        const QString path = root.filePath(QString::fromLatin1(name));
        if (!img.save(path, "PNG")) {
            std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    };

    // name.png for ordinary screens, name@2x.png for those of twice the density.
    for (S = 1; S <= 2; ++S) {
        auto art = [&](const QImage &img, const char *name) {
            save(img, qPrintable(QStringLiteral("art/%1%2.png").arg(QLatin1String(name), S == 2 ? "@2x" : "")));
        };
        const QImage bg = background();
        art(bg, "background");
        art(bg.copy(u(QRect(32, 23, 330, 330))), "board");
        art(buttonBar(154, QStringLiteral("присоединиться")), "button-join");
        art(buttonBar(154, QStringLiteral("создать сервер")), "button-host");
        art(buttonBar(154, QStringLiteral("отсоединиться")), "button-leave");
        art(buttonBar(86, QStringLiteral("отмена")), "button-cancel");
        art(signClose(), "sign-close");
        art(signAbout(), "sign-about");
        art(signMinimise(), "sign-minimise");
        art(aboutPicture(), "about");
        art(resultFrame(), "result-frame");
        art(cells(), "cells");
        art(cursorHand(), "cursor-hand");
    }
    S = 1;
    for (int s : {16, 32, 48})
        save(icon(s), qPrintable(QStringLiteral("icons/%1.png").arg(s)));
    return ok ? 0 : 1;
}
