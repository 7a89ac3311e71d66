// SPDX-License-Identifier: MIT
// Bounded reads of input files and the plug-in's ELF check.
#include "files.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

#if defined(__x86_64__)
// Reads input files up to a size limit, and examines a plug-in's file before it is loaded. The
// constants here describe the running program's own machine, word size and byte order, and
// elf_fault compares the file's header with them. check_plugin_file opens the file, rules out what
// is not a regular file and passes the descriptor and size to elf_fault, whose empty answer means
// no fault was found. plugin_version works from the file's name alone. Failures come back as text,
// not as exceptions.
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#else
#error "the plug-in check needs this machine's ELF e_machine"
#endif
constexpr unsigned char kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

// A file descriptor closed on every path out.
struct Fd {
    // Negative after a failed open, and then not closed. Keep one holder per descriptor, since a
    // copy would close it a second time.
    int fd;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// True only when all len bytes arrived: pread may return fewer, so the loop goes on from where it
// stopped. End of file counts as failure.
bool read_at(int fd, uint64_t offset, void *buf, size_t len)
{
    auto *p = static_cast<char *>(buf);
    while (len > 0) {
        ssize_t n = ::pread(fd, p, len, static_cast<off_t>(offset));
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// What is wrong with the ELF image in `fd` of `size` bytes; empty if nothing.
std::string elf_fault(int fd, uint64_t size)
{
    ElfW(Ehdr) eh{};
    if (size < sizeof eh || !read_at(fd, 0, &eh, sizeof eh) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
        return "not an ELF file";
    }
    // This comes before the later fields are used, because their sizes and offsets depend on the
    // class and their values on the byte order.
    if (eh.e_ident[EI_CLASS] != kClass || eh.e_ident[EI_DATA] != kData || eh.e_machine != kMachine) {
        return "an ELF file for another machine (class " + std::to_string(eh.e_ident[EI_CLASS]) +
               ", machine " + std::to_string(eh.e_machine) + ")";
    }
    if (eh.e_type != ET_DYN) {
        return "not a shared object (ELF type " + std::to_string(eh.e_type) + ")";
    }
    // The whole header table must lie in the file: on a 64-bit machine, 7 headers of 56 bytes from
    // offset 64 end at byte 456.
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 ||
        eh.e_phoff + uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr)) > size) {
        return "truncated or damaged: program headers outside the file";
    }
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (!read_at(fd, eh.e_phoff + uint64_t{i} * sizeof ph, &ph, sizeof ph)) {
            return "cannot read program header " + std::to_string(i);
        }
        uint64_t end = uint64_t{ph.p_offset} + ph.p_filesz;
        // A sum below its own offset has wrapped round. Otherwise a segment at 8192 with 4096
        // bytes ends at 12288 and is refused in a file of 10000 bytes; touching mapped pages
        // beyond the file's end would kill the process with SIGBUS.
        if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) && (end < ph.p_offset || end > size)) {
            return "truncated: segment " + std::to_string(i) + " ends at byte " + std::to_string(end) +
                   " of " + std::to_string(size);
        }
    }
    return "";
}

} // namespace

bool read_input(const std::string &path, size_t cap, std::string &text, std::string &error)
{
    text.clear();
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    char buf[65536];
    // Reads until end of file and does not rely on st_size, which is 0 for pipes and many /proc
    // files.
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = path + ": cannot read: " + std::strerror(errno);
            text.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        // Tested before appending, so text never exceeds cap. A file of exactly cap bytes passes.
        if (text.size() + static_cast<size_t>(n) > cap) {
            error = path + ": larger than " + std::to_string(cap) + " bytes";
            text.clear();
            text.shrink_to_fit();
            return false;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

bool check_plugin_file(const std::string &path, std::string &error)
{
    std::string what;
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the regular-file
    // test can then refuse it.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
        what = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        what = "is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        what = "not a regular file";
    } else {
        what = elf_fault(f.fd, static_cast<uint64_t>(st.st_size));
    }
    if (!what.empty()) {
        error = "cannot load plug-in " + path + ": " + what;
        return false;
    }
    return true;
}

std::string plugin_version(const std::string &path)
{
    char real[PATH_MAX];
    // Follows symbolic links, so a link without a version in its name still leads to the versioned
    // file.
    if (::realpath(path.c_str(), real) == nullptr) {
        return "unknown";
    }
    const char *base = std::strrchr(real, '/');
    base = base != nullptr ? base + 1 : real;
    constexpr char kStem[] = "libsc2335.so.";
    if (std::strncmp(base, kStem, sizeof kStem - 1) != 0) {
        return "unknown";
    }
    std::string v = base + sizeof kStem - 1;
    int dots = 0;
    for (char c : v) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return "unknown";
        }
    }
    // Testing dots first keeps front() and back() off an empty string. A tail of "1.2" has one dot
    // and gives "unknown".
    return dots == 2 && v.front() != '.' && v.back() != '.' ? v : "unknown";
}

} // namespace sim
