// SPDX-License-Identifier: MIT
// DNG files through libtiff's client I/O into memory.
#include "dng.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>

namespace sim {

namespace {

// The file being written, in memory: libtiff seeks back to patch offsets.
struct Memory {
    // The caller's buffer, borrowed: write_dng hands in its `out`, which must live until the TIFF
    // is closed.
    std::vector<uint8_t> *bytes;
    uint64_t pos = 0;
};

// A read yields no bytes; the client I/O here serves writing only.
tmsize_t mem_read(thandle_t, void *, tmsize_t) { return 0; }

// Grows the buffer only when a write runs past its end, so a patch inside the file keeps the size:
// with 100 bytes written, 4 bytes at position 4 end at 8 and the size stays 100. Where a seek went
// beyond the end, resize fills the gap with zeros.
tmsize_t mem_write(thandle_t h, void *buf, tmsize_t n)
{
    auto *m = static_cast<Memory *>(h);
    size_t end = static_cast<size_t>(m->pos) + static_cast<size_t>(n);
    if (end > m->bytes->size()) {
        m->bytes->resize(end);
    }
    std::memcpy(m->bytes->data() + m->pos, buf, static_cast<size_t>(n));
    m->pos = end;
    return n;
}

// Only moves the position; the buffer grows at the next write. `off` is unsigned, so a step
// backwards arrives as a huge number and the 64-bit addition wraps round to the right place.
toff_t mem_seek(thandle_t h, toff_t off, int whence)
{
    auto *m = static_cast<Memory *>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->bytes->size();
    m->pos = base + off;
    return m->pos;
}

// Nothing to release: the Memory is a local of write_dng and the bytes are the caller's.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory *>(h)->bytes->size(); }

// libtiff's first error of a call, for the one line.
thread_local std::string t_error;
// Keeps the first message, since later ones are often just consequences of it. Text beyond 255
// characters is cut off.
void on_error(const char *, const char *fmt, va_list ap)
{
    if (t_error.empty()) {
        char b[256];
        std::vsnprintf(b, sizeof b, fmt, ap);
        t_error = b;
    }
}

} // namespace

// Works as one chain: each stage runs only while `ok` holds, and the clean-up at the end runs on
// every path. Don't return early between the handler calls: libtiff's handlers are process-wide
// and must be put back.
bool write_dng(const DngInfo &info, const std::vector<uint16_t> &samples, std::vector<uint8_t> &out,
               std::string &error)
{
    out.clear();
    Memory m{&out};
    t_error.clear();
    TIFFErrorHandler oldError = TIFFSetErrorHandler(on_error);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    // "l" fixes little-endian output whatever the host. The name opens no file, as all I/O goes
    // through the functions given here; the two nulls leave out memory mapping.
    TIFF *tif = TIFFClientOpen("capture.dng", "wl", &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                               nullptr, nullptr);
    // The exposure goes into an EXIF directory, written first; the image's
    // directory then points to it.
    bool ok = tif != nullptr && TIFFCreateEXIFDirectory(tif) == 0;
    uint64_t exifOffset = 0;
    if (ok) {
        // The tag holds 16 bits, so a speed of 70000 is written as 65535 rather than wrapping to
        // 4464.
        uint16_t iso = static_cast<uint16_t>(info.iso > 65535 ? 65535 : info.iso);
        ok = TIFFSetField(tif, EXIFTAG_EXPOSURETIME, info.exposureSeconds) &&
             TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso) &&
             TIFFWriteCustomDirectory(tif, &exifOffset);
        // The EXIF directory's values freed before the image's directory
        // takes its place (TIFFCreateDirectory does not).
        TIFFFreeDirectory(tif);
        ok = ok && TIFFCreateDirectory(tif) == 0;
    }
    if (ok) {
        const uint8_t dngVersion[4] = {1, 4, 0, 0};
        const uint8_t dngBackward[4] = {1, 1, 0, 0};
        const uint16_t cfaDim[2] = {2, 2};
        // TIFFSetField is variadic and converts nothing: each argument must have the very type
        // libtiff reads for that tag. Hence the narrowing to float and the uint32_t copy before
        // their addresses are passed.
        float black = static_cast<float>(info.black);
        uint32_t white = info.white;
        float matrix[9], neutral[3];
        for (int i = 0; i < 9; ++i) {
            matrix[i] = static_cast<float>(info.xyzToCamera[static_cast<size_t>(i)]);
        }
        for (int i = 0; i < 3; ++i) {
            neutral[i] = static_cast<float>(info.asShotNeutral[static_cast<size_t>(i)]);
        }
        // The first tag refused stops the chain. One strip as tall as the image lets the samples
        // be written below in a single call, as strip 0.
        ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width) &&
             TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height) &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA) &&
             TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, info.height) &&
             TIFFSetField(tif, TIFFTAG_MAKE, "sc2335-sim") &&
             TIFFSetField(tif, TIFFTAG_MODEL, kDngCameraModel) &&
             TIFFSetField(tif, TIFFTAG_SOFTWARE, info.software.c_str()) &&
             TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, info.description.c_str()) &&
             TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, cfaDim) &&
             TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, info.cfa.data()) &&
             TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion) &&
             TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dngBackward) &&
             TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, kDngCameraModel) &&
             TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black) &&
             TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white) &&
             TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix) &&
             TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21) &&
             TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral) &&
             TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    }
    if (ok) {
        tmsize_t bytes = static_cast<tmsize_t>(samples.size() * sizeof(uint16_t));
        // The count is tested before the write, so a buffer that doesn't match the stated size
        // never becomes a strip. The product is formed in size_t, where 32 bits could overflow.
        ok = samples.size() == size_t{info.width} * info.height &&
             TIFFWriteEncodedStrip(tif, 0, const_cast<uint16_t *>(samples.data()), bytes) == bytes;
    }
    if (tif != nullptr) {
        // The call stands on the left so that it runs even after a failure; its result can turn
        // `ok` false but never back to true.
        ok = TIFFWriteDirectory(tif) != 0 && ok;
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (!ok) {
        error = "cannot make the DNG: " + (t_error.empty() ? std::string("libtiff refused") : t_error);
        // A caller never sees a partial file: on failure the buffer is empty.
        out.clear();
    }
    return ok;
}

} // namespace sim
