// SPDX-License-Identifier: MIT
// Outputs that would overwrite an input or one another, told before anything is written.
#ifndef SC2335_SUPPORT_OUTPUT_COLLISIONS_H
#define SC2335_SUPPORT_OUTPUT_COLLISIONS_H

#include <functional>
#include <string>
#include <vector>

namespace support {

// A file a program reads or writes, and the option that names it. An output
// written under a prefix (REPORT.txt, REPORT.json) is one Role per file.
struct Role {
    std::string option;
    std::string path;
};

// An output folder: the files the run writes in it, told by name.
struct FolderRole {
    std::string option;
    std::string folder;
    std::function<bool(const std::string &name)> writes;
};

// Refuses, before the run, any two outputs that are one file and any output
// that is an input: compared as files (device and inode, through every link
// and hard link) where they exist, else as paths resolved; a file an output
// folder would write is one of its outputs. Outputs may share a character
// device (/dev/null twice). Empty paths are not there. On a collision returns
// false with one line in `error`: "--a A and --b B: the same file" or
// "--out X: the input of --tuning".
bool refuse_collisions(const std::vector<Role> &outputs, const std::vector<FolderRole> &folders,
                       const std::vector<Role> &inputs, std::string &error);

} // namespace support

#endif // SC2335_SUPPORT_OUTPUT_COLLISIONS_H
