// SPDX-License-Identifier: MIT
// What a run leaves for people: the plot of the run (the files themselves
// are the output library's, support/output/).
#ifndef SC2335_SIM_OUTPUTS_H
#define SC2335_SIM_OUTPUTS_H

#include <string>

#include "output/output_file.h"
#include "run.h"
#include "svg_plot.h"

namespace sim {

// The plot of a run: scene, brightness, integration time, gains and frame
// rate over the frames, one panel each, built frame by frame in memory that
// does not depend on the number of frames.
class RunPlot {
  public:
    RunPlot(const Options &opt, size_t frames);
    void add(const Frame &f);
    PlotSpec spec() const;

  private:
    std::string title_;
    double target_;
    Envelope scene_, bright_, goal_, inttime_, again_, dgain_, fps_;
};

using support::OutputFile;

} // namespace sim

#endif // SC2335_SIM_OUTPUTS_H
