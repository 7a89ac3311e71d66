// SPDX-License-Identifier: MIT
// The virtual sensor as a preloadable library: serves /dev/i2c-N for any
// program, without a line of the program changed.
//
//   LD_PRELOAD=<build>/support/libsc2335-vsensor.so program ...
//   qemu-arm -L /usr/arm-linux-gnueabihf -E LD_PRELOAD=<armhf build>/support/libsc2335-vsensor.so program ...
//
// With SC2335_VSENSOR_DUMP naming a file, the register file is written there
// at exit: one line "0xRRRR 0xVV" (register, value) for every register
// written at least once, in address order. The file is written whole or not
// at all (through a temporary file beside it); a dump that cannot be written
// is reported in one line on standard error.
#include "vsensor/vsensor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr const char *kDumpVar = "SC2335_VSENSOR_DUMP";

void dump_registers()
{
    const char *path = std::getenv(kDumpVar);
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::set<uint16_t> written;
    for (const auto &w : vsensor::writes()) {
        written.insert(w.first);
    }
    std::string tmp = std::string(path) + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "libsc2335-vsensor: %s=%s: %s\n", kDumpVar, path, std::strerror(errno));
        return;
    }
    for (uint16_t addr : written) {
        std::fprintf(f, "0x%04x 0x%02x\n", addr, vsensor::reg(addr));
    }
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::fprintf(stderr, "libsc2335-vsensor: %s=%s: %s\n", kDumpVar, path, std::strerror(errno));
        std::remove(tmp.c_str());
    }
}

__attribute__((constructor)) void register_dump() { std::atexit(dump_registers); }

} // namespace
