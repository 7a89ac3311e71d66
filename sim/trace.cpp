// SPDX-License-Identifier: MIT
// The trace's lines, and the replay of its writes.
#include "trace.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "text_format.h"

namespace sim {

namespace {

using support::format;

constexpr uint16_t kDevAddr = vsensor::kDeviceAddr; // 7-bit

std::string bytes_hex(const std::vector<uint8_t> &b, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && i < b.size(); ++i) {
        s += format(" 0x%02x", b[i]);
    }
    return s;
}

// µs as seconds for sleep(1): "0.005", "1", "0.0105".
std::string seconds(unsigned us)
{
    std::string s = format("%u.%06u", us / 1000000, us % 1000000);
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s;
}

} // namespace

void TraceWriter::line(const std::string &text)
{
    if (out_ != nullptr) {
        *out_ << text << '\n';
    }
}

void TraceWriter::frame(uint32_t n, uint64_t us)
{
    line(format("# frame %u at %llu.%06llu s", n, static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000)));
}

void TraceWriter::sleep(unsigned us) { line("sleep " + seconds(us)); }

// Each transfer as an i2c-tools command; everything else as a comment.
void TraceWriter::event(const vsensor::Event &e, bool readback)
{
    using vsensor::Call;
    std::string failed = e.result < 0 ? "# failed: " : "";
    switch (e.call) {
    case Call::Open: line(format("# open %s%s", e.path.c_str(), e.result < 0 ? " failed" : "")); break;
    case Call::Close: line("# close"); break;
    case Call::Usleep: sleep(e.us); break;
    case Call::Write:
        line(failed + format("i2ctransfer -y %u w%zu@0x%02x", bus_, e.count, kDevAddr) +
             bytes_hex(e.bytes, e.count));
        break;
    case Call::Read:
        if (e.bytes.size() >= 2) {
            line(failed + format("i2ctransfer -y %u w2@0x%02x 0x%02x 0x%02x r1 >/dev/null", bus_, kDevAddr,
                                 e.bytes[1], e.bytes[0]));
        }
        break;
    case Call::Ioctl:
        if (e.request == vsensor::kI2cRdwr && e.bytes.size() == 2) {
            std::string cmd = format("i2ctransfer -y %u w2@0x%02x 0x%02x 0x%02x r1", bus_, kDevAddr,
                                     e.bytes[0], e.bytes[1]);
            if (readback) {
                line(failed + format("printf '0x%02x%02x '; ", e.bytes[0], e.bytes[1]) + cmd);
            } else {
                line(failed + cmd + " >/dev/null");
            }
        } else if (e.request == vsensor::kI2cSlave || e.request == vsensor::kI2cSlaveForce) {
            line(failed + format("# bind to 0x%02lx", e.arg));
        } else {
            line(failed + format("# ioctl 0x%lx", e.request));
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
        if (b.size() != len) {
            error = "trace line " + std::to_string(n) + ": " + std::to_string(b.size()) + " bytes for w" +
                    std::to_string(len);
            return false;
        }
        if (len == 3 && !reads) {
            writes.emplace_back(static_cast<uint16_t>(b[0] << 8 | b[1]), static_cast<uint8_t>(b[2]));
        }
    }
    return true;
}

} // namespace sim
