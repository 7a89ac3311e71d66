// SPDX-License-Identifier: MIT
// What a run leaves for people: the plot of the run, and files written
// completely or not at all.
#ifndef SC2335_SIM_OUTPUTS_H
#define SC2335_SIM_OUTPUTS_H

#include <fstream>
#include <string>

#include "run.h"
#include "svg_plot.h"

namespace sim {

// The plot of a run: scene, brightness, integration time, gains and frame
// rate over the frames, one panel each.
PlotSpec plot_spec(const Options &opt, const Result &res);

// A file written aside (a temporary name in the same folder) and renamed
// into place by commit(); dropped if not committed.
class AsideFile {
  public:
    ~AsideFile();
    bool open(const std::string &path, std::string &error);
    std::ofstream &stream() { return out_; }
    bool commit(std::string &error);
    void drop();

  private:
    std::string path_;
    std::string tmp_;
    std::ofstream out_;
};

} // namespace sim

#endif // SC2335_SIM_OUTPUTS_H
