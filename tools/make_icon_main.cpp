// corvex-make-icon: draws the program's icon (a film frame with a play mark
// and a sound wave on a blue tile) and writes it as PNG files, one per size,
// and, for "svg", as the scalable corvex.svg with the same shapes. The
// committed res/icons/corvex-<n>.png and corvex.svg were made with it:
//   corvex-make-icon res/icons 16 32 48 64 128 256 svg
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>

namespace {

// All drawing is in a 48 by 48 unit square, scaled to the requested size.
constexpr double kUnits = 48.0;

// The shapes, in the unit square, shared by the painter and the SVG text.
constexpr double kTileCorner = 9;
constexpr double kHoleSize = 3.2;
constexpr double kHoleCorner = 0.8;
constexpr double kWaveSpanDegrees = 50; // each arc runs from -50 to +50 degrees
double HoleX(int nHole) { return 8.5 + nHole * 5.5; }
constexpr double kHoleRows[] = {6, 38.8};
struct Ellipse {
    double cx, cy, rx, ry;
};
constexpr Ellipse kWaves[] = {{30, 24, 6, 8}, {33, 24, 9, 14}};

void DrawTile(QPainter& painter)
{
    QLinearGradient gradient(0, 2, 0, 46);
    gradient.setColorAt(0.0, QColor(0x2a, 0x7f, 0xc9));
    gradient.setColorAt(1.0, QColor(0x0e, 0x3a, 0x63));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), kTileCorner, kTileCorner);
}

// Rows of sprocket holes along the top and bottom edge; too small to read
// below 32 pixels, so the smallest icon leaves them out.
void DrawSprocketHoles(QPainter& painter)
{
    painter.setBrush(QColor(0xd6, 0xe9, 0xf8, 0xc0));
    for (int nHole = 0; nHole < 6; ++nHole)
        for (double y : kHoleRows)
            painter.drawRoundedRect(QRectF(HoleX(nHole), y, kHoleSize, kHoleSize), kHoleCorner, kHoleCorner);
}

void DrawPlayMark(QPainter& painter)
{
    QPainterPath triangle;
    triangle.moveTo(12, 13);
    triangle.lineTo(30, 24);
    triangle.lineTo(12, 35);
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
}

void DrawSoundWave(QPainter& painter, double penWidth)
{
    QPen pen(QColor(0xff, 0xa3, 0x1a), penWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Ellipse& wave : kWaves)
        painter.drawArc(QRectF(wave.cx - wave.rx, wave.cy - wave.ry, 2 * wave.rx, 2 * wave.ry),
                        static_cast<int>(-kWaveSpanDegrees * 16), static_cast<int>(2 * kWaveSpanDegrees * 16));
    painter.setPen(Qt::NoPen);
}

QImage DrawIcon(int nSize)
{
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(nSize / kUnits, nSize / kUnits);
    DrawTile(painter);
    if (nSize >= 32)
        DrawSprocketHoles(painter);
    DrawPlayMark(painter);
    DrawSoundWave(painter, nSize >= 32 ? 3.0 : 4.0);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The large icon's drawing as SVG: each arc from its lower end up through
// its rightmost point.
QString IconSvg()
{
    QString strSvg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">\n"
        "  <defs><linearGradient id=\"tile\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"2\" x2=\"0\" y2=\"46\">"
        "<stop offset=\"0\" stop-color=\"#2a7fc9\"/><stop offset=\"1\" stop-color=\"#0e3a63\"/>"
        "</linearGradient></defs>\n");
    strSvg += QString::asprintf("  <rect x=\"2\" y=\"2\" width=\"44\" height=\"44\" rx=\"%g\" fill=\"url(#tile)\"/>\n",
                                kTileCorner);
    strSvg += "  <g fill=\"#d6e9f8\" fill-opacity=\"0.753\">\n";
    for (int nHole = 0; nHole < 6; ++nHole)
        for (double y : kHoleRows)
            strSvg += QString::asprintf("    <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\"/>\n",
                                        HoleX(nHole), y, kHoleSize, kHoleSize, kHoleCorner);
    strSvg += "  </g>\n  <path d=\"M12 13 L30 24 L12 35 Z\" fill=\"#ffffff\"/>\n";
    strSvg += "  <g fill=\"none\" stroke=\"#ffa31a\" stroke-width=\"3\" stroke-linecap=\"round\">\n";
    const double dAngle = kWaveSpanDegrees * std::numbers::pi / 180;
    for (const Ellipse& wave : kWaves) {
        const double x = wave.cx + wave.rx * std::cos(dAngle);
        const double dy = wave.ry * std::sin(dAngle);
        strSvg += QString::asprintf("    <path d=\"M%.3f %.3f A%g %g 0 0 0 %.3f %.3f\"/>\n", x, wave.cy + dy, wave.rx,
                                    wave.ry, x, wave.cy - dy);
    }
    strSvg += "  </g>\n</svg>\n";
    return strSvg;
}

bool WriteSvg(const QString& strFile)
{
    std::FILE* pFile = std::fopen(qPrintable(strFile), "wb");
    if (pFile == nullptr)
        return false;
    const QByteArray text = IconSvg().toUtf8();
    const bool bWritten = std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), pFile)
                          == static_cast<std::size_t>(text.size());
    return std::fclose(pFile) == 0 && bWritten;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvex-make-icon OUTPUT_FOLDER SIZE|svg...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString strFolder = QString::fromLocal8Bit(argv[1]);
    for (int nArg = 2; nArg < argc; ++nArg) {
        if (std::string_view(argv[nArg]) == "svg") {
            const QString strFile = strFolder + "/corvex.svg";
            if (!WriteSvg(strFile)) {
                std::fprintf(stderr, "corvex-make-icon: cannot write %s\n", qPrintable(strFile));
                return 1;
            }
            continue;
        }
        const int nSize = std::atoi(argv[nArg]);
        if (nSize < 8 || nSize > 1024) {
            std::fprintf(stderr, "corvex-make-icon: bad size %s\n", argv[nArg]);
            return 2;
        }
        const QString strFile = QStringLiteral("%1/corvex-%2.png").arg(strFolder).arg(nSize);
        if (!DrawIcon(nSize).save(strFile, "PNG")) {
            std::fprintf(stderr, "corvex-make-icon: cannot write %s\n", qPrintable(strFile));
            return 1;
        }
    }
    return 0;
}
