// Writes pictures as C++ source holding each one as runs of one colour along
// its rows (see src/platform/runpicture.h), at build time, and a list of them
// by their paths among the resources:
//   artruns <out.cpp> <list> [<symbol> <picture.png> <ratio> <path>]...

#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdio>

namespace {

// Each value gets a u suffix and a trailing comma, twelve to a line: values 0 to 11 share the
// first line and value 12 starts the next. The element type is only text here, so quint16 arrays
// pass through the same quint32 list; the caller must keep their values within 16 bits.
void WriteArray(QFile &out, const char *type, const QString &name, const QList<quint32> &values, int base = 10)
{
    out.write(QStringLiteral("const %1 %2[] = {").arg(QLatin1String(type), name).toLatin1());
    for (qsizetype i = 0; i < values.size(); ++i)
        out.write(QStringLiteral("%1%2%3u,")
                      .arg(QLatin1String(i % 12 ? " " : "\n    "), QLatin1String(base == 16 ? "0x" : ""))
                      .arg(values[i], 0, base)
                      .toLatin1());
    out.write("\n};\n");
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures come in groups of four arguments after the first two; no group at all is accepted
    // and gives a list holding only its end mark.
    if (argc < 3 || (argc - 3) % 4 != 0) {
        std::fprintf(stderr, "usage: artruns <out.cpp> <list> [<symbol> <picture.png> <ratio> <path>]...\n");
        return 2;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "artruns: cannot write %s\n", argv[1]);
        return 1;
    }
    out.write("// Made by artruns from the committed pictures at build time.\n"
              "#include \"platform/runpicture.h\"\n");
    QString list;
    for (int arg = 3; arg < argc; arg += 4) {
        const QString symbol = QString::fromLatin1(argv[arg]);
        QImage image(QString::fromLocal8Bit(argv[arg + 1]));
        if (image.isNull()) {
            std::fprintf(stderr, "artruns: no picture in %s\n", argv[arg + 1]);
            return 1;
        }
        // The format the program's own PNG reader gives, so that both agree.
        const bool alpha = image.hasAlphaChannel();
        image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Colours are numbered in order of first appearance. The hash is only looked up, never
        // walked, so its ordering cannot affect the output.
        QHash<QRgb, quint16> index;
        QList<quint32> palette, rowStart, lengths, colours;
        for (int y = 0; y < image.height(); ++y) {
            // Index of the row's first run. Rows of AABB and CCCC give lengths 2, 2, 4 and row
            // starts 0, 2, 3.
            rowStart.append(quint32(lengths.size()));
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width();) {
                int end = x + 1;
                // Lengths are stored as quint16, so a longer run is split: 70000 equal pixels
                // become 65535 and 4465 with the same colour index.
                while (end < image.width() && line[end] == line[x] && end - x < 0xffff)
                    ++end;
                if (!index.contains(line[x])) {
                    // Checked before adding: 65536 colours fill indices 0 to 65535, and one more
                    // would wrap around in quint16.
                    if (palette.size() > 0xffff) {
                        std::fprintf(stderr, "artruns: too many colours in %s\n", argv[arg + 1]);
                        return 1;
                    }
                    index.insert(line[x], quint16(palette.size()));
                    palette.append(line[x]);
                }
                lengths.append(quint32(end - x));
                colours.append(index.value(line[x]));
                x = end;
            }
        }
        // One entry past the last row, so the runs of row y end where those of row y + 1 start,
        // for the last row too.
        rowStart.append(quint32(lengths.size()));
        out.write("\nnamespace {\n");
        WriteArray(out, "QRgb", symbol + "Palette", palette, 16);
        WriteArray(out, "quint32", symbol + "Rows", rowStart);
        WriteArray(out, "quint16", symbol + "Lengths", lengths);
        WriteArray(out, "quint16", symbol + "Colours", colours);
        out.write("} // namespace\n");
        // A const object at namespace scope is local to its source file unless declared extern
        // first; without that declaration other sources could not link to the picture. The symbol
        // must be a valid C++ name, different for each picture.
        out.write(QStringLiteral("extern const RunPicture %1;\nconst RunPicture %1 = {%2, %3, %4, %1Palette, %1Rows, "
                                 "%1Lengths, %1Colours, %5};\n")
                      .arg(symbol)
                      .arg(image.width())
                      .arg(image.height())
                      .arg(QString::fromLatin1(argv[arg + 2]), QLatin1String(alpha ? "true" : "false"))
                      .toLatin1());
        list += QStringLiteral("    {\"%1\", &%2},\n").arg(QString::fromLatin1(argv[arg + 3]), symbol);
    }
    // The null pair marks the end, as the array carries no count.
    out.write(
        QStringLiteral(
            "\nextern const NamedRunPicture %1[];\nconst NamedRunPicture %1[] = {\n%2    {nullptr, nullptr},\n};\n")
            .arg(QString::fromLatin1(argv[2]), list)
            .toLatin1());
    // Writes are buffered, so a full disk may show only at this flush.
    return out.flush() ? 0 : 1;
}
