// SPDX-License-Identifier: MIT
// Thumbnails: the frame binned by whole Bayer cells, coloured, sRGB-encoded and written as a PNG with zlib.
#include "thumbnail.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace cal {

namespace {

// Turns a raw frame into PNG bytes, and bytes into base64 text. render_thumbnail averages blocks
// of Bayer cells in linear light, applies the colour transform and leaves clipping and encoding to
// srgb8; png_rgb then packs the rows, deflates them and wraps them in chunks. The PNG integers,
// lengths and checksums alike, go through put32, which writes the high byte first as the format
// demands.
void put32(std::string &s, uint32_t v)
{
    for (int sh = 24; sh >= 0; sh -= 8) {
        s += static_cast<char>((v >> sh) & 255);
    }
}

// One PNG chunk: length, type, data, and the CRC of type and data.
void chunk(std::string &png, const char *type, const std::string &data)
{
    // The length counts the data alone, while the checksum below also covers the type, so an empty
    // IEND has length 0 but still a checksum over its four letters.
    put32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

uint8_t srgb8(double c)
{
    // Clipping comes first so the rounded result fits a byte. A linear 0.5 takes the power branch,
    // encodes to about 0.735 and becomes 188.
    c = std::clamp(c, 0.0, 1.0);
    double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(e * 255));
}

} // namespace

std::string png_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t> &rgb)
{
    // Each row behind filter type 0 (none).
    std::string raw;
    raw.reserve((size_t{width} * 3 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char *>(&rgb[size_t{y} * width * 3]), size_t{width} * 3);
    }
    // compressBound gives room for the worst case; compress2 then sets size to the bytes really
    // written, and the resize drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    z.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    // The explicit length is needed because the literal holds zero bytes, where a plain string
    // conversion would stop.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

std::string base64(const std::string &bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The step through uint8_t matters where char is signed: a byte of FF would otherwise
        // extend its sign over the other bits. A lone byte 4D gives digits 19 and 16 and two pads,
        // TQ==.
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        v |= i + 1 < bytes.size() ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 : 0;
        v |= i + 2 < bytes.size() ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2])) : 0u;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

Thumbnail render_thumbnail(const BayerFrame &f, const std::array<double, 4> &black, const Vec3 &gains,
                           const Mat3 &matrix, double scale)
{
    Thumbnail t;
    const uint32_t cellsW = f.width / 2;
    // Rounded up so the width stays within kThumbWidth: a 1920 x 1080 frame has 960 cells across,
    // hence 3 cells per pixel, a step of 6 and a 320 x 180 thumbnail. The max keeps the step from
    // being 0 on a frame under two pixels wide. Columns and rows that don't fill a whole block are
    // left out.
    const uint32_t cells =
        std::max(1u, (cellsW + kThumbWidth - 1) / kThumbWidth); // cells per thumbnail pixel
    t.step = 2 * cells;
    t.width = f.width / t.step;
    t.height = f.height / t.step;
    std::vector<uint8_t> rgb(size_t{t.width} * t.height * 3);
    // Read from the right: the gains act on camera colour before the matrix mixes the channels.
    const Mat3 m = matrix * gains.asDiagonal() * scale;
    for (uint32_t ty = 0; ty < t.height; ++ty) {
        for (uint32_t tx = 0; tx < t.width; ++tx) {
            std::array<double, 4> sum{};
            std::array<double, 4> count{};
            for (uint32_t y = ty * t.step; y < (ty + 1) * t.step; ++y) {
                for (uint32_t x = tx * t.step; x < (tx + 1) * t.step; ++x) {
                    Channel c = f.channel(x, y);
                    // Differences below black stay negative here, so noise averages out instead of
                    // lifting the shadows.
                    sum[c] += f.at(x, y) - black[c];
                    count[c] += 1;
                }
            }
            // Both greens are pooled into one mean, weighted by their counts.
            Vec3 cam(sum[kR] / count[kR], (sum[kGr] + sum[kGb]) / (count[kGr] + count[kGb]),
                     sum[kB] / count[kB]);
            Vec3 out = m * cam;
            uint8_t *px = &rgb[(size_t{ty} * t.width + tx) * 3];
            for (Eigen::Index k = 0; k < 3; ++k) {
                px[k] = srgb8(out[k]);
            }
        }
    }
    t.png = png_rgb(t.width, t.height, rgb);
    return t;
}

} // namespace cal
