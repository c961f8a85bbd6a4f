#include "Scene3DTextures.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Scene3DTextures {

namespace {

constexpr int kSize = 512;
constexpr float kPi = 3.1415925f;

uchar byteOf(float v)
{
    return uchar(std::clamp(std::round(255.0f * v), 0.0f, 255.0f));
}

QImage paint(const std::function<void(int x, int y, float rgb[3])> &pixel)
{
    QImage image(kSize, kSize, QImage::Format_RGBA8888);
    for (int y = 0; y < kSize; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < kSize; ++x) {
            float c[3] = {0, 0, 0};
            pixel(x, y, c);
            row[4 * x] = byteOf(c[0]);
            row[4 * x + 1] = byteOf(c[1]);
            row[4 * x + 2] = byteOf(c[2]);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

QImage makeGrass()
{
    return paint([](int x, int y, float c[3]) {
        float t = 0.56f + 0.10f * cellHash(x, y, 0xf5b674a1cc623db3ULL);
        t += 0.06f * cellHash(x, y / 3, 0xa869b22ebe1e0d7bULL);
        t += 0.14f * (cellHash(x / 18, y / 18, 0x1c350f536fbf55fULL) - 0.5f);
        t += 0.08f * (cellHash(x / 52, y / 52, 0x93d69b7256e288e1ULL) - 0.5f);
        t += cellHash(x / 40, y / 40, 0xb4768e8228b7c527ULL) > 0.84f ? -0.12f : 0.0f;
        c[0] = 0.06f + 0.36f * t;
        c[1] = 0.08f + 0.56f * t;
        c[2] = 0.04f + 0.27f * t;
    });
}

QImage makeCorrugatedColor(float period, float contrast, int seamEvery, float base)
{
    return paint([=](int x, int y, float c[3]) {
        const float wave = std::sin((float(x) / period) * 2 * kPi);
        const int r = y % seamEvery;
        const float seam = r < 2 ? -0.2f : (r == 2 ? -0.06f : 0.0f);
        const float v = ((0.5f * wave + 0.5f) - 0.5f) * contrast + base + seam +
                        0.06f * (cellHash(x, y, 0x9c5cd5db538455cfULL) - 0.5f) +
                        0.04f * (cellHash(x / 6, y / 6, 0x2263440508d131a5ULL) - 0.5f);
        c[0] = c[1] = c[2] = v;
    });
}

QImage makeCorrugatedNormal(float period, float amplitude)
{
    return paint([=](int x, int, float c[3]) {
        const float d = amplitude * std::cos((float(x) / period) * 2 * kPi);
        const float k = 1 / std::sqrt(d * d + 1);
        c[0] = 0.5f * (d * k) + 0.5f;
        c[1] = 0.5f;
        c[2] = 0.5f * k + 0.5f;
    });
}

QImage makeGlassPanels()
{
    return paint([](int x, int y, float c[3]) {
        const bool frame = x % 36 < 2 || y % 36 < 2;
        float e = 0.32f;
        if (!frame) {
            e = 0.9f + 0.1f * cellHash(x / 36, y / 36, 0x6fb00678171561ddULL);
            if (x % 36 == 2 || y % 36 == 2)
                e -= 0.08f;
        }
        const float glint = (x + y) % 110 < 3 ? 0.1f : 0.0f;
        c[0] = 0.9f * glint + e;
        c[1] = e + glint;
        c[2] = frame ? 82.0f / 255.0f : glint + 0.96f * e + 0.04f;
    });
}

QImage makeSoilBed()
{
    return paint([](int x, int y, float c[3]) {
        const int r = y % 16;
        const float base = r < 3 ? 0.36f : (r == 3 ? 0.47f : 0.52f);
        float o = base + 0.14f * (cellHash(x / 7, y / 7, 0x87c9bf1eec48d135ULL) - 0.5f) +
                  0.14f * (cellHash(x, y, 0x7bbce2cb81af1989ULL) - 0.5f);
        if (cellHash(x / 22, y / 22, 0xc0836ad593517cd3ULL) > 0.78f)
            o += -0.06f;
        c[0] = 0.12f + 0.44f * o;
        c[1] = 0.08f + 0.33f * o;
        c[2] = 0.04f + 0.20f * o;
    });
}

} // namespace

float cellHash(qint64 i, qint64 j, quint64 salt)
{
    quint64 z = (quint64(i) * 0x9e3779b97f4a7c15ULL) ^ (quint64(j) * 0xc2b2ae3d27d4eb4fULL) ^ salt;
    z ^= z >> 29;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 32;
    return float(z & 0xffffff) / 16777215.0f;
}

// Function-local statics: painted once, and a second thread waits for the first.
const QImage &grass()
{
    static const QImage image = makeGrass();
    return image;
}
const QImage &building()
{
    static const QImage image = makeCorrugatedColor(12, 0.28f, 88, 0.8f);
    return image;
}
const QImage &buildingNormal()
{
    static const QImage image = makeCorrugatedNormal(12, 0.95f);
    return image;
}
const QImage &glass()
{
    static const QImage image = makeGlassPanels();
    return image;
}
const QImage &tank()
{
    static const QImage image = makeCorrugatedColor(36, 0.12f, 112, 0.84f);
    return image;
}
const QImage &bed()
{
    static const QImage image = makeSoilBed();
    return image;
}

const QImage &sky()
{
    // A pale zenith, a warm bright horizon and a dull earth under it, so metal
    // and glass have something to mirror. The renderer looks a reflection up at
    // (0.5 + x / 2, 0.5 + y / 2) of its direction: the rows run from straight
    // down (the first) to straight up (the last), so a roof, which mirrors the
    // sky from every angle, shows the sky, and a wall the horizon.
    static const QImage image = [] {
        constexpr int w = 256;
        constexpr int h = 128;
        QImage out(w, h, QImage::Format_RGBA8888);
        const float zenith[3] = {0.80f, 0.87f, 0.97f};
        const float horizon[3] = {0.99f, 0.97f, 0.92f};
        const float earth[3] = {0.50f, 0.47f, 0.41f};
        for (int y = 0; y < h; ++y) {
            const float up = 2.0f * (y + 0.5f) / h - 1.0f; // -1 straight down, 0 level, 1 straight up
            float c[3];
            for (int k = 0; k < 3; ++k) {
                if (up >= 0.0f) {
                    const float t = 1.0f - std::pow(1.0f - up, 3.0f);
                    c[k] = horizon[k] + (zenith[k] - horizon[k]) * t;
                } else {
                    const float t = std::min(1.0f, -up / 0.16f);
                    c[k] = horizon[k] + (earth[k] - horizon[k]) * t;
                }
            }
            uchar *row = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                row[4 * x] = byteOf(c[0]);
                row[4 * x + 1] = byteOf(c[1]);
                row[4 * x + 2] = byteOf(c[2]);
                row[4 * x + 3] = 255;
            }
        }
        return out;
    }();
    return image;
}

} // namespace Scene3DTextures
