// SPDX-License-Identifier: MIT
// What a run leaves for people: the plot of the run, and files written
// completely or not at all.
#ifndef SC2335_SIM_OUTPUTS_H
#define SC2335_SIM_OUTPUTS_H

#include <ext/stdio_filebuf.h>

#include <memory>
#include <ostream>
#include <string>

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

// An output file. A regular file (or one still to be made) is written aside,
// under a temporary name beside it, and renamed into place by commit(); a
// symbolic link is followed, so that its target is the file replaced. A FIFO,
// a character device, /dev/stdout, /dev/stderr and /dev/fd/N are written
// directly. The temporary file goes on drop(), on destruction, and when the
// program ends by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks the path and opens it; on failure one line "cannot write PATH:
    // WHY" in `error` and nothing left on disk.
    bool open(const std::string &path, std::string &error);
    std::ostream &stream() { return *out_; }
    bool commit(std::string &error);
    void drop();
    // Where the bytes went: the path, and the file a link led to.
    std::string where() const;

  private:
    bool open_direct(int fd, std::string &error);
    bool open_aside(std::string &error);

    std::string path_;   // as given
    std::string target_; // after the links
    std::string tmp_;    // the aside file; empty when written directly
    int slot_ = -1;      // the aside file's place in the clean-up table
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf_;
    std::unique_ptr<std::ostream> out_;
};

} // namespace sim

#endif // SC2335_SIM_OUTPUTS_H
