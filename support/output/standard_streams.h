// SPDX-License-Identifier: MIT
// Standard output and error as outputs: what did not reach them fails the run.
#ifndef SC2335_SUPPORT_OUTPUT_STANDARD_STREAMS_H
#define SC2335_SUPPORT_OUTPUT_STANDARD_STREAMS_H

#include <string>

namespace support {

// Descriptors 0 to 2 that are closed at start are opened on /dev/null, read
// only: no file the program opens takes their number, and writing to a
// closed standard output still fails.
void hold_standard_descriptors();

// Whether everything written to standard output so far reached it; else
// "write error on standard output: WHY" in `error`.
bool stdout_complete(std::string &error);

// The program's last word: standard output flushed and closed. Returns
// `status`, or 1 with one line "PROGRAM: write error on standard output:
// WHY" on standard error when standard output failed.
int finish_stdout(const char *program, int status);

} // namespace support

#endif // SC2335_SUPPORT_OUTPUT_STANDARD_STREAMS_H
