// SPDX-License-Identifier: MIT
// The workbench's output files: written aside and put in place all together
// or not at all, with their temporary files removed on every fatal signal.
#ifndef SC2335_SUPPORT_OUTPUT_OUTPUT_FILE_H
#define SC2335_SUPPORT_OUTPUT_OUTPUT_FILE_H

#include <ext/stdio_filebuf.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace support {

// Installs the handler that removes the aside files on every signal whose
// default action ends the process (HUP, INT, QUIT, PIPE, ALRM, TERM, USR1,
// USR2, XCPU, XFSZ, VTALRM, PROF, the real-time signals and the rest), then
// ends the process by the same signal. A signal the program ignores stays
// ignored. The first thing main does, before any file exists; every
// OutputFile calls it again (once is enough). The aside files also go when
// the program calls exit() before placing them. A child made by fork()
// never removes its parent's files.
void install_cleanup();

// An output file.
//  - A regular file, or one still to be made, is written aside under a
//    temporary name beside it and renamed into place by place().
//  - A symbolic link is written through, as GNU tools write through one: the
//    file it leads to (after every link of the chain, made if it does not
//    exist) is the file replaced, and the link stays as it was.
//  - A FIFO, a character device (/dev/null), /dev/stdout, /dev/stderr and
//    /dev/fd/N are written directly, never replaced; a folder, a socket or a
//    block device is refused.
// The temporary file goes on drop(), on destruction, and when the program
// ends by a signal (install_cleanup). Its name stays within NAME_MAX however
// long the output's name is.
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
    // places any (place_all), so that a failure leaves every earlier file as
    // it was.
    bool finish(std::string &error);
    bool place(std::string &error);
    bool commit(std::string &error) { return finish(error) && place(error); }
    void drop();
    bool is_open() const { return out_ != nullptr || !tmp_.empty(); }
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

// Every finished file put in place with the fatal signals held off, so that
// a signal during the renames comes after the last one: all of the outputs
// or, on a failure, none of those not yet placed (each dropped).
bool place_all(const std::vector<OutputFile *> &files, std::string &error);

// Files whose bytes are known at the end: write() opens, writes and
// finishes each, place() then puts all of them in place together (a program
// checks its standard output between the two). On failure nothing new is
// left, and one line "cannot write PATH: WHY" in `error`.
class OutputSet {
  public:
    void add(const std::string &path, std::string bytes);
    bool write(std::string &error);
    bool place(std::string &error);
    bool commit(std::string &error) { return write(error) && place(error); }
    const std::vector<std::string> &paths() const { return paths_; }

  private:
    std::vector<std::string> paths_, bytes_;
    std::vector<std::unique_ptr<OutputFile>> files_;
};

// What a path names, for telling whether two paths are one file: the device
// and inode after the links where the file exists, else the path resolved
// (links followed, the folder made absolute). `device` is set for character
// devices, which outputs may share (/dev/null twice). `folder` and `name`
// are where the path leads after its links: the folder resolved, the name in it.
struct FileId {
    bool exists = false;
    bool device = false;
    unsigned long long dev = 0, ino = 0;
    std::string resolved;
    std::string folder, name;
    bool operator==(const FileId &o) const
    {
        return exists == o.exists && (exists ? dev == o.dev && ino == o.ino : resolved == o.resolved);
    }
};
FileId file_id(const std::string &path);

} // namespace support

#endif // SC2335_SUPPORT_OUTPUT_OUTPUT_FILE_H
