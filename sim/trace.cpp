// SPDX-License-Identifier: MIT
// The trace's lines, and the replay of its writes.
#include "trace.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// Turns logged bus calls into a shell script of i2ctransfer commands and comments, and parses such
// a script back into register writes. The event handler picks a line shape by call, and everything
// goes through one buffered output, so lines keep the order of the calls. Failed calls get a "#
// failed: " prefix, which makes the shell skip them and also keeps the replay from matching them.
constexpr uint8_t kTraceAddr = vsensor::kDeviceAddr; // 7-bit

} // namespace

void TraceWriter::line(std::string_view text)
{
    if (on()) {
        out_.text(text).ch('\n');
    }
}

void TraceWriter::frame(uint32_t n, uint64_t us)
{
    if (on()) {
        // The microseconds are padded to six digits: 33366 prints as 0.033366, where unpadded
        // digits would read as 0.33366.
        out_.text("# frame ").dec(n).text(" at ").dec(us / 1000000).ch('.').dec(us % 1000000, 6).text(" s\n");
    }
}

// µs as seconds for sleep(1): "0.005", "1", "0.0105".
void TraceWriter::sleep(unsigned us)
{
    if (!on()) {
        return;
    }
    out_.text("sleep ").dec(us / 1000000);
    unsigned frac = us % 1000000;
    // Trailing zeros are dropped while digits keeps the place value: 1250000 leaves 250000, cut to
    // 25 with two digits, giving "1.25". A zero fraction must not enter the loop, which would
    // never end on it.
    if (frac != 0) {
        int digits = 6;
        while (frac % 10 == 0) {
            frac /= 10;
            --digits;
        }
        out_.ch('.').dec(frac, digits);
    }
    out_.ch('\n');
}

void TraceWriter::transfer(const vsensor::Event &e, size_t writeLen)
{
    if (e.result < 0) {
        out_.text("# failed: ");
    }
    out_.text("i2ctransfer -y ").dec(bus_).text(" w").dec(writeLen).ch('@').hex2(kTraceAddr);
}

// Each transfer as an i2c-tools command; everything else as a comment.
void TraceWriter::event(const vsensor::Event &e, bool readback)
{
    using vsensor::Call;
    if (!on()) {
        return;
    }
    switch (e.call) {
    case Call::Open: out_.text("# open ").text(e.path).text(e.result < 0 ? " failed\n" : "\n"); break;
    case Call::Close: out_.text("# close\n"); break;
    case Call::Usleep: sleep(e.us); break;
    case Call::Write:
        transfer(e, e.count);
        for (size_t i = 0; i < e.count && i < e.bytes.size(); ++i) {
            out_.ch(' ').hex2(e.bytes[i]);
        }
        out_.ch('\n');
        break;
    case Call::Read:
        // The read buffer carries the register address low byte first, so the two bytes are
        // swapped into the high-first order that goes on the bus.
        if (e.bytes.size() >= 2) {
            transfer(e, 2);
            out_.ch(' ').hex2(e.bytes[1]).ch(' ').hex2(e.bytes[0]).text(" r1 >/dev/null\n");
        }
        break;
    case Call::Ioctl:
        if (e.request == vsensor::kI2cRdwr && e.bytes.size() == 2) {
            // The prefix comes before the printf, so a failed read comments out the whole line and
            // prints no address without a value.
            if (e.result < 0) {
                out_.text("# failed: ");
            }
            if (readback) {
                out_.text("printf '").hex2(e.bytes[0]).hex(e.bytes[1]).text(" '; ");
            }
            out_.text("i2ctransfer -y ").dec(bus_).text(" w2@").hex2(kTraceAddr);
            out_.ch(' ')
                .hex2(e.bytes[0])
                .ch(' ')
                .hex2(e.bytes[1])
                .text(readback ? " r1\n" : " r1 >/dev/null\n");
        } else if (e.request == vsensor::kI2cSlave || e.request == vsensor::kI2cSlaveForce) {
            out_.format("%s# bind to 0x%02lx\n", e.result < 0 ? "# failed: " : "", e.arg);
        } else {
            out_.format("%s# ioctl 0x%lx\n", e.result < 0 ? "# failed: " : "", e.request);
        }
        break;
    }
}

bool replay_trace(const std::string &script, RegList &writes, std::string &error)
{
    writes.clear();
    std::istringstream in(script);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        unsigned bus = 0;
        unsigned len = 0;
        unsigned dev = 0;
        int used = 0;
        // The match starts at the first character, so comments, sleeps and printf lines are
        // skipped. %n is not counted in the result; it marks where the data bytes begin.
        if (std::sscanf(line.c_str(), "i2ctransfer -y %u w%u@0x%x%n", &bus, &len, &dev, &used) != 3) {
            continue;
        }
        std::istringstream rest(line.substr(static_cast<size_t>(used)));
        std::vector<unsigned> b;
        bool reads = false;
        for (std::string tok; rest >> tok;) {
            if (tok.rfind("0x", 0) == 0 && !reads) {
                b.push_back(static_cast<unsigned>(std::stoul(tok, nullptr, 16)));
            } else {
                reads = true;
            }
        }
        // On a mismatch the writes gathered from earlier lines stay in the list.
        if (b.size() != len) {
            error = "trace line " + std::to_string(n) + ": " + std::to_string(b.size()) + " bytes for w" +
                    std::to_string(len);
            return false;
        }
        // Two address bytes and one value make a register write: 0x3e 0x01 0x80 stores 0x80 at
        // 0x3e01. Register reads send only two bytes and are left out.
        if (len == 3 && !reads) {
            writes.emplace_back(static_cast<uint16_t>(b[0] << 8 | b[1]), static_cast<uint8_t>(b[2]));
        }
    }
    return true;
}

} // namespace sim
