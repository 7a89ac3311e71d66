// SPDX-License-Identifier: MIT
// Output files written all or nothing: each aside under a temporary name, then all renamed into place.
#ifndef SC2335_CALIBRATE_OUTPUTS_H
#define SC2335_CALIBRATE_OUTPUTS_H

#include <string>
#include <vector>

namespace cal {

class OutputSet {
  public:
    OutputSet();
    ~OutputSet();
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

    void add(const std::string &path, std::string bytes);
    // Writes every file aside, then renames them into place. On failure
    // nothing new is left: one line "cannot write PATH: WHY" in `error`.
    bool commit(std::string &error);
    const std::vector<std::string> &paths() const { return paths_; }

  private:
    void drop();
    std::vector<std::string> paths_, bytes_, tmps_;
};

} // namespace cal

#endif // SC2335_CALIBRATE_OUTPUTS_H
