// SPDX-License-Identifier: MIT
// Reading raw Bayer frames: DNGs and 16-bit dumps through LibRaw, MIPI-packed dumps unpacked here.
#include "bayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libraw/libraw.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace cal {

namespace {

// Turns a DNG or a headerless dump into a BayerFrame of plain 16-bit codes, row by row. Both
// readers load the whole file into memory first, then decode it through LibRaw or, for MIPI
// packing, by hand. The CFA is worked out from the colours of one 2 x 2 cell, which also tells the
// two greens apart. This empty callback replaces LibRaw's own data error messages; read_dng finds
// such damage through the error count instead. Failures return false with one line in the error
// string, and the frame may by then be partly filled.
void no_data_errors(void *, const char *, const int) {}

// The CFA of the top-left 2 x 2 cell from the colours at each place
// (0 red, 2 blue, 1 or 3 green).
bool cfa_from_colours(const int colour[4], std::array<Channel, 4> &cfa)
{
    // -1 means not seen yet and 4 means seen more than once, so both a missing and a repeated
    // colour fail the range test below.
    int red = -1;
    int blue = -1;
    for (int i = 0; i < 4; ++i) {
        if (colour[i] == 0) {
            red = red < 0 ? i : 4;
        } else if (colour[i] == 2) {
            blue = blue < 0 ? i : 4;
        }
    }
    // Red and blue must be diagonal: places 0 and 3, or 1 and 2, give 3 under XOR, while
    // neighbours such as 0 and 1 do not.
    if (red < 0 || red > 3 || blue < 0 || blue > 3 || (red ^ blue) != 3) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        // A green in red's row is Gr, the other is Gb. For GRBG red is at place 1, so place 0
        // becomes Gr and place 3 becomes Gb.
        cfa[static_cast<size_t>(i)] = i == red ? kR : i == blue ? kB : (i >> 1) == (red >> 1) ? kGr : kGb;
    }
    return true;
}

bool check_codes(const BayerFrame &f, const std::string &path, std::string &error)
{
    // Stops at the first code above white. The index gives the position: in a frame 4 wide, index
    // 6 is x 2, y 1.
    for (size_t i = 0; i < f.data.size(); ++i) {
        if (f.data[i] > f.white) {
            error = path + ": code " + std::to_string(f.data[i]) + " at x " + std::to_string(i % f.width) +
                    ", y " + std::to_string(i / f.width) + " does not fit " + std::to_string(f.bits) +
                    " bits";
            return false;
        }
    }
    return true;
}

} // namespace

bool parse_cfa(const std::string &s, std::array<Channel, 4> &cfa)
{
    static const char *const kNames[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    for (const char *n : kNames) {
        if (s == n) {
            int colour[4];
            for (int i = 0; i < 4; ++i) {
                // Both greens get the same number here; cfa_from_colours separates them by row.
                colour[i] = n[i] == 'R' ? 0 : n[i] == 'B' ? 2 : 1;
            }
            return cfa_from_colours(colour, cfa);
        }
    }
    return false;
}

std::string cfa_name(const std::array<Channel, 4> &cfa)
{
    std::string s;
    for (Channel c : cfa) {
        // Gr and Gb both become G, so the result is a name that parse_cfa accepts.
        s += c == kR ? 'R' : c == kB ? 'B' : 'G';
    }
    return s;
}

size_t dump_bytes(const DumpLayout &l)
{
    // One factor is widened first so that the product is not computed in 32 bits.
    size_t n = size_t{l.width} * l.height;
    if (l.packing == Packing::None) {
        return n * 2;
    }
    // For 1920 x 1080 this is 2592000 bytes at 10 bits and 3110400 at 12, against 4147200
    // unpacked.
    return n * l.bits / 8;
}

bool read_file(const std::string &path, size_t cap, std::string &bytes, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // A directory can be opened read-only, so it is caught here with a clear message before the
    // first read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = path + ": is a directory";
        return false;
    }
    bytes.clear();
    char buf[1 << 16];
    // Reads until end of file instead of trusting a size from fstat, since a pipe has none and may
    // return short reads.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The message is built before the close, which could change errno.
            error = path + ": cannot read: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        // Checked before appending, so the buffer never grows past the cap; a file of exactly cap
        // bytes passes.
        if (bytes.size() + static_cast<size_t>(n) > cap) {
            ::close(fd);
            error = path + ": larger than " + std::to_string(cap) + " bytes";
            return false;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool read_dng(const std::string &path, BayerFrame &f, std::string &error)
{
    std::string bytes;
    if (!read_file(path, kMaxRawBytes, bytes, error)) {
        return false;
    }
    if (bytes.empty()) {
        error = path + ": empty file";
        return false;
    }
    auto lr = std::make_unique<LibRaw>(0);
    lr->set_dataerror_handler(no_data_errors, nullptr);
    // LibRaw works on this buffer without copying it, so bytes must stay alive and unchanged until
    // unpack is done.
    int rc = lr->open_buffer(bytes.data(), bytes.size());
    // LibRaw opens many other raw formats too, and leaves the DNG version at 0 for them.
    if (rc == LIBRAW_SUCCESS && lr->imgdata.idata.dng_version == 0) {
        error = path + ": not a DNG";
        return false;
    }
    if (rc == LIBRAW_SUCCESS) {
        rc = lr->unpack();
    }
    if (rc != LIBRAW_SUCCESS) {
        error = path + ": not a DNG that can be read: " + libraw_strerror(rc);
        return false;
    }
    const libraw_rawdata_t &rd = lr->imgdata.rawdata;
    const libraw_image_sizes_t &sz = lr->imgdata.sizes;
    if (rd.raw_image == nullptr || lr->imgdata.idata.filters == 0 || sz.width < 2 || sz.height < 2) {
        error = path + ": not a Bayer CFA image";
        return false;
    }
    // Unpack can report success although some of the data was corrupt; the error count shows it.
    if (lr->error_count() != 0) {
        error = path + ": damaged image data";
        return false;
    }
    f = BayerFrame{};
    f.width = sz.width;
    f.height = sz.height;
    int colour[4];
    for (int i = 0; i < 4; ++i) {
        colour[i] = lr->FC(sz.top_margin + (i >> 1), sz.left_margin + (i & 1));
    }
    if (!cfa_from_colours(colour, f.cfa)) {
        error = path + ": not a 2 x 2 Bayer pattern of red, green and blue";
        return false;
    }
    f.data.resize(size_t{f.width} * f.height);
    // The pitch is in bytes, the row arithmetic below in 16-bit samples.
    size_t pitch = sz.raw_pitch / 2;
    for (uint32_t y = 0; y < f.height; ++y) {
        // The raw image includes the margins, so they are skipped. With a pitch of 100, a top
        // margin of 2 and a left margin of 4, row 0 starts at sample 204.
        const uint16_t *row = rd.raw_image + (y + sz.top_margin) * pitch + sz.left_margin;
        std::memcpy(&f.data[size_t{y} * f.width], row, f.width * sizeof(uint16_t));
    }
    const libraw_colordata_t &c = lr->imgdata.color;
    f.white = c.maximum > 0 && c.maximum <= 65535 ? c.maximum : 65535;
    f.bits = 1;
    // Finds the fewest bits that hold white: 4095 gives 12, 4096 gives 13.
    while (f.bits < 16 && (1u << f.bits) <= f.white) {
        ++f.bits;
    }
    f.exposure = lr->imgdata.other.shutter > 0 ? lr->imgdata.other.shutter : 0;
    f.iso = lr->imgdata.other.iso_speed > 0 ? lr->imgdata.other.iso_speed : 0;
    // The length is bounded by the array, in case the text fills it without a terminator.
    f.description.assign(lr->imgdata.other.desc,
                         strnlen(lr->imgdata.other.desc, sizeof lr->imgdata.other.desc));
    f.hasBlackTag = true;
    for (int i = 0; i < 4; ++i) {
        uint32_t y = static_cast<uint32_t>(i >> 1);
        uint32_t x = static_cast<uint32_t>(i & 1);
        int col = colour[i];
        // LibRaw splits black into a common level, a level per colour and an optional repeating
        // table; the three add up, so 250, 6 and 4 give 260.
        double b = c.black + c.cblack[col];
        if (c.cblack[4] > 0 && c.cblack[5] > 0) {
            // Entries 4 and 5 hold the table's rows and columns, and its values start at 6. In a 2
            // x 2 table, row 1 and column 0 read entry 8.
            b += c.cblack[6 + ((y + sz.top_margin) % c.cblack[4]) * c.cblack[5] +
                          (x + sz.left_margin) % c.cblack[5]];
        }
        f.tagBlack[f.cfa[static_cast<size_t>(i)]] = b;
    }
    return true;
}

bool read_dump(const std::string &path, const DumpLayout &l, BayerFrame &f, std::string &error)
{
    std::string bytes;
    if (!read_file(path, kMaxRawBytes, bytes, error)) {
        return false;
    }
    size_t want = dump_bytes(l);
    // A dump has no header, so its size is the one thing that can be checked against the layout
    // before decoding.
    if (bytes.size() != want) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes, but " + std::to_string(l.width) +
                " x " + std::to_string(l.height) + " codes of this layout take " + std::to_string(want);
        return false;
    }
    f = BayerFrame{};
    f.width = l.width;
    f.height = l.height;
    f.cfa = l.cfa;
    f.bits = l.bits;
    f.white = (1u << l.bits) - 1;
    f.data.resize(size_t{l.width} * l.height);
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    if (l.packing == Packing::Mipi && l.bits == 10) {
        for (size_t i = 0, o = 0; o < f.data.size(); i += 5, o += 4) {
            for (size_t k = 0; k < 4; ++k) {
                // The first four bytes hold the high 8 bits of each code and the fifth the low 2
                // bits, first code lowest. A first byte of 0x80 with low bits 2 gives 514.
                f.data[o + k] = static_cast<uint16_t>(b[i + k] << 2 | ((b[i + 4] >> (2 * k)) & 3));
            }
        }
    } else if (l.packing == Packing::Mipi && l.bits == 12) {
        for (size_t i = 0, o = 0; o < f.data.size(); i += 3, o += 2) {
            // The third byte carries the low 4 bits of both codes, the first code's in its lower
            // half: AB CD EF in hex unpacks to ABF and CDE.
            f.data[o] = static_cast<uint16_t>(b[i] << 4 | (b[i + 2] & 15));
            f.data[o + 1] = static_cast<uint16_t>(b[i + 1] << 4 | b[i + 2] >> 4);
        }
    } else {
        // One code per 16-bit word: LibRaw's reader for headerless Bayer data.
        static const unsigned char kPattern[4] = {LIBRAW_OPENBAYER_RGGB, LIBRAW_OPENBAYER_GRBG,
                                                  LIBRAW_OPENBAYER_GBRG, LIBRAW_OPENBAYER_BGGR};
        // Must stay in the same order as kPattern, since the index found here selects from it.
        static const char *const kNames[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
        unsigned char pattern = kPattern[0];
        for (size_t i = 0; i < 4; ++i) {
            if (cfa_name(l.cfa) == kNames[i]) {
                pattern = kPattern[i];
            }
        }
        auto lr = std::make_unique<LibRaw>(0);
        lr->set_dataerror_handler(no_data_errors, nullptr);
        int rc = lr->open_bayer(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<unsigned>(want),
                                static_cast<ushort>(l.width), static_cast<ushort>(l.height), 0, 0, 0, 0, 0,
                                pattern, 0, l.bigEndian ? 1u : 0u, 0);
        if (rc == LIBRAW_SUCCESS) {
            rc = lr->unpack();
        }
        if (rc != LIBRAW_SUCCESS || lr->imgdata.rawdata.raw_image == nullptr) {
            error = path + ": cannot read the dump: " + libraw_strerror(rc);
            return false;
        }
        size_t pitch = lr->imgdata.sizes.raw_pitch / 2;
        for (uint32_t y = 0; y < l.height; ++y) {
            std::memcpy(&f.data[size_t{y} * l.width], lr->imgdata.rawdata.raw_image + y * pitch,
                        l.width * sizeof(uint16_t));
        }
    }
    // A 16-bit word can hold more than the stated bits. A 12-bit code of 32 read in the wrong byte
    // order becomes 8192, which is above 4095 and is refused.
    return check_codes(f, path, error);
}

} // namespace cal
