// corvex-make-icon: draws the program's icon (a film frame with a play mark
// and a sound wave on a blue tile) and writes it as PNG files, one per size.
// The committed res/icons/corvex-<n>.png were made with it:
//   corvex-make-icon res/icons 16 32 48
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

// All drawing is in a 48 by 48 unit square, scaled to the requested size.
constexpr double kUnits = 48.0;

void DrawTile(QPainter& painter)
{
    QLinearGradient gradient(0, 2, 0, 46);
    gradient.setColorAt(0.0, QColor(0x2a, 0x7f, 0xc9));
    gradient.setColorAt(1.0, QColor(0x0e, 0x3a, 0x63));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
}

// Rows of sprocket holes along the top and bottom edge; too small to read
// below 32 pixels, so the smallest icon leaves them out.
void DrawSprocketHoles(QPainter& painter)
{
    painter.setBrush(QColor(0xd6, 0xe9, 0xf8, 0xc0));
    for (int nHole = 0; nHole < 6; ++nHole) {
        const double x = 8.5 + nHole * 5.5;
        painter.drawRoundedRect(QRectF(x, 6, 3.2, 3.2), 0.8, 0.8);
        painter.drawRoundedRect(QRectF(x, 38.8, 3.2, 3.2), 0.8, 0.8);
    }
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
    painter.drawArc(QRectF(24, 16, 12, 16), -50 * 16, 100 * 16);
    painter.drawArc(QRectF(24, 10, 18, 28), -50 * 16, 100 * 16);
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvex-make-icon OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString strFolder = QString::fromLocal8Bit(argv[1]);
    for (int nArg = 2; nArg < argc; ++nArg) {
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
