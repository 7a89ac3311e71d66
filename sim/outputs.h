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

// A user's string (a file name) made safe for a line of a generated file:
// valid UTF-8 at and above the space is kept, a backslash becomes "\\", and
// every other byte (control characters, a newline, invalid UTF-8) becomes
// "\xHH". What the line's own language needs on top (XML's entities, say)
// is still that writer's business.
std::string printable(const std::string &s);

// Installs the handler that removes the aside files on every signal whose
// default action ends the process (HUP, INT, QUIT, PIPE, ALRM, TERM, USR1,
// USR2, XCPU, XFSZ, VTALRM, PROF and the rest), then ends the process by the
// same signal. A signal the program ignores stays ignored. Called first
// thing in main, and again by every OutputFile (once is enough).
void install_cleanup();

// What a path names, for telling whether two paths are one file: the device
// and inode after the links where the file exists, else the path resolved
// (links followed, the folder made absolute). `device` is set for character
// devices, which outputs may share (/dev/null twice).
struct FileId {
    bool exists = false;
    bool device = false;
    unsigned long long dev = 0, ino = 0;
    std::string resolved;
    bool operator==(const FileId &o) const
    {
        return exists == o.exists && (exists ? dev == o.dev && ino == o.ino : resolved == o.resolved);
    }
};
FileId file_id(const std::string &path);

// An output file. A regular file (or one still to be made) is written aside,
// under a temporary name beside it, and renamed into place by place(); a
// symbolic link is followed, so that its target is the file replaced. A FIFO,
// a character device, /dev/stdout, /dev/stderr and /dev/fd/N are written
// directly. The temporary file goes on drop(), on destruction, and when the
// program ends by a signal (install_cleanup). Its name stays within NAME_MAX
// however long the output's name is.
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
    // finish() flushes and closes; place() renames the finished file into
    // place. A run with several outputs finishes all of them before it
    // places any, so that a failure leaves every earlier file as it was.
    bool finish(std::string &error);
    bool place(std::string &error);
    bool commit(std::string &error) { return finish(error) && place(error); }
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
