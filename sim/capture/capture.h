// SPDX-License-Identifier: MIT
// The chart scene in a run: each frame rendered at the exposure the AE loop
// set, its measured brightness handed to the loop, and the raw captures
// written as DNG files.
#ifndef SC2335_SIM_CAPTURE_CAPTURE_H
#define SC2335_SIM_CAPTURE_CAPTURE_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/chart_options.h"
#include "run.h"

namespace support {
class OutputFile;
}

namespace sim {

class ChartCapture {
  public:
    ChartCapture();
    ~ChartCapture();
    ChartCapture(const ChartCapture &) = delete;
    ChartCapture &operator=(const ChartCapture &) = delete;

    // With --scene chart: reads the chart's reference, checks the capture's
    // file or folder and hooks the run's measurement. On failure returns
    // false with one line in `error` (a file: status 1). Without the chart
    // scene it does nothing.
    bool start(const ChartOptions &chart, Options &run, std::string &error);
    // After the run: the capture file complete; false with the first
    // failure of a capture in `error`. The file still to be put in place
    // (the single-file form; else null) goes with the run's other outputs.
    bool finish(std::string &error);
    std::vector<support::OutputFile *> unplaced();
    // "[sim] capture written to ..." lines, when anything was written.
    void report(FILE *out) const;
    // The capture file not yet in place, removed (the program fails).
    void drop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace sim

#endif // SC2335_SIM_CAPTURE_CAPTURE_H
