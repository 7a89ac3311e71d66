// SPDX-License-Identifier: MIT
// Standard output's errors found and reported.
#include "output/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace support {

// Fills empty standard descriptors, which must come before other files are opened, and later
// brings out buffered write errors by flushing standard output, midway or with the final close.
void hold_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open returns the lowest free number, so going up from 0 it gives fd itself.
            int n = ::open("/dev/null", O_RDONLY);
            if (n >= 0 && n != fd) {
                ::close(n); // taken by a lower one: cannot be
            }
        }
    }
}

bool stdout_complete(std::string &error)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // The stream's error flag outlasts errno: after an earlier failed write errno may be 0
        // here, and EIO is reported.
        error = std::string("write error on standard output: ") + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

int finish_stdout(const char *program, int status)
{
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int saved = errno;
    // errno was saved first, so a flush error's reason survives the close.
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        saved = errno;
    }
    if (failed) {
        std::fprintf(stderr, "%s: write error on standard output: %s\n", program,
                     std::strerror(saved != 0 ? saved : EIO));
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace support
