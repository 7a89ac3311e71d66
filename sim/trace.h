// SPDX-License-Identifier: MIT
// The run's register trace: every transfer on the bus as an i2c-tools shell
// command, the rest as comments; and the script's writes read back.
#ifndef SC2335_SIM_TRACE_H
#define SC2335_SIM_TRACE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "records.h"
#include "text_out.h"
#include "vsensor/vsensor.h"

namespace sim {

// Writes the lines of a trace into its stream, each formatted in place in
// the stream's buffer (handed over by flush() and on destruction). A null
// stream is a trace not asked for: then nothing is formatted.
class TraceWriter {
  public:
    TraceWriter(std::ostream *out, uint32_t bus) : out_(out), bus_(bus) {}

    bool on() const { return out_.on(); }
    void line(std::string_view text);
    // One transfer or call of the bus's log; in the read-back, a register
    // read prints its "0xADDR " before the value.
    void event(const vsensor::Event &e, bool readback);
    // The start of frame n, `us` µs into the run.
    void frame(uint32_t n, uint64_t us);
    // A wait of `us` µs, as sleep(1) takes it.
    void sleep(unsigned us);
    void flush() { out_.flush(); }

  private:
    // "i2ctransfer -y BUS wN@0xDEV", a failed transfer commented out.
    void transfer(const vsensor::Event &e, size_t writeLen);

    TextOut out_;
    uint32_t bus_;
};

// The trace script's writes, replayed into a register file in order.
bool replay_trace(const std::string &script, RegList &writes, std::string &error);

} // namespace sim

#endif // SC2335_SIM_TRACE_H
