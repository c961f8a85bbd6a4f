#include "ShadowBlur.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace PlanSheet {

// The image is detached once and read through plain pointers, and each line is
// copied with its end pixels repeated `radius` times, so the taps need no bounds.
void boxBlur(QImage &image, int radius)
{
    if (radius < 1 || image.isNull())
        return;
    Q_ASSERT(image.depth() == 32);
    const int w = image.width(), h = image.height();
    QRgb *const pixels = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype rowStep = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    std::vector<QRgb> line(size_t(std::max(w, h) + 2 * radius));
    const int div = 2 * radius + 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int horizontal = 1; horizontal >= 0; --horizontal) {
            const int n = horizontal ? w : h, lines = horizontal ? h : w;
            const qsizetype step = horizontal ? 1 : rowStep;
            for (int l = 0; l < lines; ++l) {
                QRgb *const first = horizontal ? pixels + l * rowStep : pixels + l;
                QRgb *const padded = line.data();
                for (int k = 0; k < radius; ++k) {
                    padded[k] = first[0];
                    padded[radius + n + k] = first[(n - 1) * step];
                }
                for (int k = 0; k < n; ++k)
                    padded[radius + k] = first[k * step];
                for (int k = 0; k < n; ++k) {
                    int a = 0, r = 0, g = 0, b = 0;
                    for (const QRgb *tap = padded + k, *end = tap + div; tap != end; ++tap) {
                        a += int(*tap >> 24);
                        r += int((*tap >> 16) & 0xff);
                        g += int((*tap >> 8) & 0xff);
                        b += int(*tap & 0xff);
                    }
                    first[k * step] = qRgba(r / div, g / div, b / div, a / div);
                }
            }
        }
    }
}

} // namespace PlanSheet
