// corvex-grab-screen: waits until a window shows on the X screen and has
// stopped changing, then writes the part of the screen that it covers as a
// PNG file. Used by tools/take-screenshots.sh under Xvfb, where no window
// manager draws frames and the rest of the screen is the plain root colour.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int kPollMilliseconds = 200;

// The root colour: the colour of most of the four corners, since a window
// may cover one of them (a window placed at 0,0 covers the top left one).
QRgb RootColour(const QImage& image)
{
    const int nRight = image.width() - 1, nBottom = image.height() - 1;
    const QRgb corners[] = {image.pixel(0, 0), image.pixel(nRight, 0), image.pixel(0, nBottom),
                            image.pixel(nRight, nBottom)};
    QRgb mostFrequent = corners[0];
    long nMost = 0;
    for (QRgb corner : corners) {
        const long nCount = std::count(std::begin(corners), std::end(corners), corner);
        if (nCount > nMost) {
            nMost = nCount;
            mostFrequent = corner;
        }
    }
    return mostFrequent;
}

// The smallest rectangle holding every pixel that differs from the root colour.
QRect ContentRect(const QImage& image)
{
    const QRgb rootColour = RootColour(image);
    int nLeft = image.width(), nTop = image.height(), nRight = -1, nBottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (pRow[x] == rootColour)
                continue;
            nLeft = std::min(nLeft, x);
            nRight = std::max(nRight, x);
            nTop = std::min(nTop, y);
            nBottom = std::max(nBottom, y);
        }
    }
    return nRight < 0 ? QRect() : QRect(QPoint(nLeft, nTop), QPoint(nRight, nBottom));
}

QImage GrabScreen(QScreen* pScreen)
{
    return pScreen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: corvex-grab-screen OUTPUT.png [TIMEOUT_SECONDS]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* pScreen = QGuiApplication::primaryScreen();
    const int nTimeoutSeconds = argc == 3 ? std::atoi(argv[2]) : 20;
    const int nPolls = nTimeoutSeconds * 1000 / kPollMilliseconds;

    // A window counts as drawn once two grabs in a row are the same and show
    // something beside the root colour.
    QImage previous;
    for (int nPoll = 0; nPoll < nPolls; ++nPoll) {
        QThread::msleep(kPollMilliseconds);
        const QImage current = GrabScreen(pScreen);
        const QRect rect = ContentRect(current);
        if (!rect.isEmpty() && current == previous) {
            if (!current.copy(rect).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
                std::fprintf(stderr, "corvex-grab-screen: cannot write %s\n", argv[1]);
                return 1;
            }
            return 0;
        }
        previous = current;
    }
    std::fprintf(stderr, "corvex-grab-screen: no window appeared within %d seconds\n", nTimeoutSeconds);
    return 1;
}
