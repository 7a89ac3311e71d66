// SPDX-License-Identifier: MIT
// Tells the tuning of a loaded plug-in by comparing its tuned arrays and its
// AWB constants with the ones recorded at build time.
#include "tuning_id.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>

namespace sim {
namespace {

using namespace sc2335;

// One tuned array: its table slot, its offset there, where it sits in a
// recorded tuning, its size.
struct Tuned {
    int slot;
    size_t off;
    size_t refOff;
    size_t size;
};
#define SC2335_TUNED(slot, table, member, ref)                                                               \
    Tuned { slot, offsetof(table, member), offsetof(TuningRef, ref), sizeof(TuningRef::ref) }
const Tuned kTuned[] = {
    SC2335_TUNED(0, IspTable0, au16Curve, t0),         SC2335_TUNED(2, IspTable2, au32Curve, t2),
    SC2335_TUNED(3, IspTable3, au16Curve, t3),         SC2335_TUNED(4, IspTable4, aau16Table1, t4First),
    SC2335_TUNED(4, IspTable4, aau16Table2, t4Second), SC2335_TUNED(7, IspTable7, aaau16Grid, t7),
    SC2335_TUNED(11, IspTable11, au16Curve, t11),
};
#undef SC2335_TUNED

// The AWB record's constants, field by field as the calibration gives them.
bool holds(const AwbSnsDefault &awb, const AwbCalibration &c)
{
    return awb.u16RefColorTemp == c.u16RefColorTemp &&
           std::memcmp(awb.au16RefWbGain, c.au16RefWbGain, sizeof(c.au16RefWbGain)) == 0 &&
           std::memcmp(awb.as32WbCalibCoef, c.as32WbCalibCoef, sizeof(c.as32WbCalibCoef)) == 0 &&
           std::memcmp(awb.stWbStepTable.au8Value, c.au8WbStep, sizeof(c.au8WbStep)) == 0 &&
           std::memcmp(&awb.stColorMatrixTable, &c.stColorMatrixTable, sizeof(c.stColorMatrixTable)) == 0;
}

bool holds(const IspCmosDefault &isp, const TuningRef &ref)
{
    for (const Tuned &t : kTuned) {
        const auto *table = static_cast<const unsigned char *>(isp.apTable[t.slot]);
        const auto *want = reinterpret_cast<const unsigned char *>(&ref) + t.refOff;
        if (!table || std::memcmp(table + t.off, want, t.size) != 0) {
            return false;
        }
    }
    return true;
}

// A little-endian unsigned field of an ELF file, or 0 past its end.
uint64_t field(const std::string &f, uint64_t at, unsigned bytes)
{
    if (at > f.size() || bytes > f.size() - at) {
        return 0;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        v |= static_cast<uint64_t>(static_cast<unsigned char>(f[static_cast<size_t>(at) + i])) << (8 * i);
    }
    return v;
}

// The bytes of the section named `name`, or empty: section headers of a
// little-endian ELF file of 32 or 64 bits, each bound checked.
std::string section(const std::string &f, const std::string &name)
{
    if (f.size() < 64 ||
        f.compare(0, 4,
                  "\x7f"
                  "ELF") != 0 ||
        f[5] != 1 || (f[4] != 1 && f[4] != 2)) {
        return {};
    }
    const bool wide = f[4] == 2;
    const unsigned addr = wide ? 8 : 4;
    const uint64_t shoff = field(f, wide ? 0x28 : 0x20, addr);
    const uint64_t shentsize = field(f, wide ? 0x3a : 0x2e, 2);
    const uint64_t shnum = field(f, wide ? 0x3c : 0x30, 2);
    const uint64_t shstrndx = field(f, wide ? 0x3e : 0x32, 2);
    if (shentsize < (wide ? 64u : 40u) || shnum == 0 || shstrndx >= shnum || shoff > f.size() ||
        shnum * shentsize > f.size() - shoff) {
        return {};
    }
    auto header = [&](uint64_t i, uint64_t &off, uint64_t &size) {
        uint64_t h = shoff + i * shentsize;
        off = field(f, h + (wide ? 0x18 : 0x10), addr);
        size = field(f, h + (wide ? 0x20 : 0x14), addr);
        return off <= f.size() && size <= f.size() - off;
    };
    uint64_t strOff = 0, strSize = 0;
    if (!header(shstrndx, strOff, strSize)) {
        return {};
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t nameAt = field(f, shoff + i * shentsize, 4), off = 0, size = 0;
        // Every offset here lies within the file, so within size_t.
        if (nameAt < strSize && header(i, off, size) &&
            f.compare(static_cast<size_t>(strOff + nameAt), name.size() + 1, name.c_str(), name.size() + 1) ==
                0) {
            return f.substr(static_cast<size_t>(off), static_cast<size_t>(size));
        }
    }
    return {};
}

// The file of the loaded library that holds `p`, or empty.
std::string library_of(const void *p)
{
    Dl_info info{};
    return p != nullptr && dladdr(p, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

} // namespace

TuningId tuning_note(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string f;
    if (in) {
        f.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string n = section(f, ".note.sc2335.tuning");
    const uint64_t namesz = field(n, 0, 4), descsz = field(n, 4, 4), type = field(n, 8, 4);
    const uint64_t desc = 12 + ((namesz + 3) & ~uint64_t{3});
    if (n.size() < 12 || namesz != 7 || type != 1 || n.compare(12, 7, "SC2335", 7) != 0 ||
        descsz > n.size() - std::min<uint64_t>(desc, n.size())) {
        return {};
    }
    // The name in its alphabet and the hash in hex, each NUL-ended: nothing
    // else is taken as a tuning's identity.
    static const std::regex kNote("([A-Za-z0-9][-A-Za-z0-9._]{0,63})\\0([0-9a-f]{64})\\0\\0*");
    std::smatch m;
    const std::string d = n.substr(static_cast<size_t>(desc), static_cast<size_t>(descsz));
    if (!std::regex_match(d, m, kNote)) {
        return {};
    }
    return {m[1], m[2]};
}

TuningId identify_tuning(const IspCmosDefault &isp, const AwbSnsDefault &awb, const IspBlackLevel &black)
{
    for (const TuningRef *ref : {&kBuiltTuning, &kDefaultTuning}) {
        if (holds(isp, *ref) && holds(awb, ref->awb) &&
            std::memcmp(black.au16BlackLevel, ref->black, sizeof(ref->black)) == 0) {
            return {ref->name, ref->sha256};
        }
    }
    const std::string file = library_of(isp.apTable[0]);
    return file.empty() ? TuningId{} : tuning_note(file);
}

} // namespace sim
