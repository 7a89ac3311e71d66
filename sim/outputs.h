// SPDX-License-Identifier: MIT
// What a run leaves for people: the plot of the run, the defaults records,
// and files written completely or not at all.
#ifndef SC2335_SIM_OUTPUTS_H
#define SC2335_SIM_OUTPUTS_H

#include <fstream>
#include <functional>
#include <string>

#include "defaults_report.h"
#include "run.h"
#include "svg_plot.h"

namespace sim {

// The plot of a run: scene, brightness, integration time, gains and frame
// rate over the frames, one panel each.
PlotSpec plot_spec(const Options &opt, const Result &res);

// The four default records of the plug-in, fetched as the platform does,
// handed to `use` while the plug-in is loaded (the ISP record points into
// its tables).
bool with_defaults(const Options &opt, const std::function<void(const DefaultRecords &)> &use,
                   std::string &error);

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
