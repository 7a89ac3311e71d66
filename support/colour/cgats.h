// SPDX-License-Identifier: MIT
// CGATS (IT8.7) text files read with Little CMS's reader: the chart's
// reference values and the illuminants' spectra.
#ifndef SC2335_SUPPORT_COLOUR_CGATS_H
#define SC2335_SUPPORT_COLOUR_CGATS_H

#include <memory>
#include <string>
#include <vector>

namespace colour {

// At most this many bytes are read.
constexpr size_t kMaxCgatsBytes = size_t{1} << 20;

class Cgats {
  public:
    Cgats();
    ~Cgats();
    Cgats(const Cgats &) = delete;
    Cgats &operator=(const Cgats &) = delete;

    // Reads a regular file of at most kMaxCgatsBytes; false with one line
    // "PATH: WHAT" in `error`.
    bool open(const std::string &path, std::string &error);
    // The data format's field names, in order.
    std::vector<std::string> fields() const;
    // A field's column, or -1.
    int column(const char *name) const;
    // NUMBER_OF_SETS.
    double sets() const;
    // A cell's text (nullptr where there is none) and as a finite number.
    const char *text(int row, int col) const;
    bool number(int row, int col, double &v) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace colour

#endif // SC2335_SUPPORT_COLOUR_CGATS_H
