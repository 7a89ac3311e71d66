// SPDX-License-Identifier: MIT
// The files the simulator reads: input files read as bounded streams, and the
// plug-in checked as an ELF shared object before it is loaded.
#ifndef SC2335_SIM_FILES_H
#define SC2335_SIM_FILES_H

#include <cstddef>
#include <string>

namespace sim {

// The largest input files read: a scene of a few million frames, and a dump
// far above the 65536 registers a sensor can have.
constexpr size_t kMaxSceneBytes = size_t{16} << 20;
constexpr size_t kMaxDumpBytes = size_t{4} << 20;
// A saved `--defaults --json` (about 130 KB) for --compare.
constexpr size_t kMaxDefaultsJsonBytes = size_t{4} << 20;
// Its nesting: the records go five levels deep.
constexpr int kMaxDefaultsJsonDepth = 32;

// Reads `path` whole, as a stream (a pipe, a FIFO or a device as well as a
// regular file), stopping at `cap` bytes. On failure returns false with one
// line in `error`: "PATH: is a directory", "PATH: cannot read: ...", or
// "PATH: larger than CAP bytes".
bool read_input(const std::string &path, size_t cap, std::string &text, std::string &error);

// Whether `path` can be handed to dlopen without bringing the process down:
// a regular file holding an ELF shared object for this machine, whose program
// headers and segments lie inside the file. On failure returns false with
// "cannot load plug-in PATH: WHAT" in `error`.
bool check_plugin_file(const std::string &path, std::string &error);

// The plug-in's version as its file name tells it: X.Y.Z of the
// libsc2335.so.X.Y.Z the path leads to, or "unknown".
std::string plugin_version(const std::string &path);

} // namespace sim

#endif // SC2335_SIM_FILES_H
