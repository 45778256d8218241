// The benchmarks' pictures, one definition each, and giflib writing them, so that every bench
// times the same files.
#pragma once
#include <gif_lib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// Smooth gradients, flat shapes and a little noise: compresses roughly like a scanned picture
// reduced to 256 colours (the decode benchmarks' picture).
inline Bytes test_pixels(int w, int h) {
    Bytes px(static_cast<size_t>(w) * h);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            int v = (x * 3 / 4 + y / 2) & 0x7F;
            const int dx = x - w / 2, dy = y - h / 2;
            if (dx * dx + dy * dy < (h / 3) * (h / 3)) v = 0x80 + ((dx * dx + dy * dy) >> 9) % 64;
            if ((x / 40 + y / 30) % 7 == 0) v = 0xF0 + (x / 40) % 8;
            if ((seed >> 24) < 24) v ^= 1;
            px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
        }
    }
    return px;
}

// A photograph-like picture, rows top first (the encode benchmarks' "photo").
inline Bytes photo_pixels(int w, int h) {
    Bytes r(static_cast<size_t>(w) * h);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double v = 96 + 40 * std::sin(x / 37.0) + 40 * std::cos(y / 23.0) + 20 * std::sin((x + y) / 11.0);
            r[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(static_cast<int>(v) + ((seed >> 16) % 3));
        }
    return r;
}

// `px` (w x h, rows top first) as a 256-colour GIF written by giflib.
inline bool write_gif_with_giflib(const std::string& path, int w, int h, const Bytes& px) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 7)};
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(px.data() + static_cast<size_t>(y) * w), w) == GIF_OK;
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return ok;
}

}  // namespace bench
