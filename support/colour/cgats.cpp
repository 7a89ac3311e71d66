// SPDX-License-Identifier: MIT
// CGATS files through Little CMS's IT8 reader, read whole from a bounded regular file.
#include "cgats.h"

#include <lcms2.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace colour {

namespace {

// The user data is the string given to cmsCreateContext. Only the first message is kept, because
// later ones are dropped once the string is non-empty.
void log_to_string(cmsContext ctx, cmsUInt32Number, const char *text)
{
    auto *msg = static_cast<std::string *>(cmsGetContextUserData(ctx));
    if (msg != nullptr && msg->empty() && text != nullptr) {
        *msg = text;
    }
}

// The type and size are checked with stat before opening, so a directory or an oversized file is
// refused without being read. `text` is set only once the stream has been checked.
bool read_small_file(const std::string &path, std::string &text, std::string &error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    const std::string tooLarge = path + ": larger than " + std::to_string(kMaxCgatsBytes) + " bytes";
    if (static_cast<size_t>(st.st_size) > kMaxCgatsBytes) {
        error = tooLarge;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    // A stream that failed to open has failbit without eofbit and is refused here. An empty file
    // passes with empty text, which open() then refuses.
    if (!in.good() && !in.eof()) {
        error = path + ": cannot read";
        return false;
    }
    text = ss.str();
    // The size is checked again on what was read, since the file can grow after stat.
    if (text.size() > kMaxCgatsBytes) {
        error = tooLarge;
        return false;
    }
    return true;
}

} // namespace

// The context holds a pointer to `msg`, so this struct stays at one heap address. The destructor
// frees the handle before the context it was made in, and both go before `msg` does.
struct Cgats::Impl {
    std::string msg; // the reader's first complaint
    cmsContext ctx = nullptr;
    cmsHANDLE h = nullptr;
    ~Impl()
    {
        if (h != nullptr) {
            cmsIT8Free(h);
        }
        if (ctx != nullptr) {
            cmsDeleteContext(ctx);
        }
    }
};

Cgats::Cgats() : impl_(std::make_unique<Impl>()) {}
Cgats::~Cgats() = default;

bool Cgats::open(const std::string &path, std::string &error)
{
    std::string text;
    if (!read_small_file(path, text, error)) {
        return false;
    }
    // Little CMS asserts on an empty buffer rather than refusing it.
    if (text.empty()) {
        error = path + ": empty file";
        return false;
    }
    impl_->ctx = cmsCreateContext(nullptr, &impl_->msg);
    if (impl_->ctx == nullptr) {
        error = path + ": cannot read: no colour context";
        return false;
    }
    // Installed before parsing so that a parse error reaches `msg` and can be added to the error
    // below.
    cmsSetLogErrorHandlerTHR(impl_->ctx, log_to_string);
    impl_->h = cmsIT8LoadFromMem(impl_->ctx, text.data(), static_cast<cmsUInt32Number>(text.size()));
    if (impl_->h == nullptr) {
        error = path + ": not a CGATS file" + (impl_->msg.empty() ? "" : ": " + impl_->msg);
        return false;
    }
    return true;
}

std::vector<std::string> Cgats::fields() const
{
    char **names = nullptr;
    int n = cmsIT8EnumDataFormat(impl_->h, &names);
    std::vector<std::string> out;
    for (int i = 0; i < n && names != nullptr; ++i) {
        out.emplace_back(names[i] != nullptr ? names[i] : "");
    }
    return out;
}

int Cgats::column(const char *name) const { return cmsIT8FindDataFormat(impl_->h, name); }

// Read from the header's property as a double, not found by counting rows.
double Cgats::sets() const { return cmsIT8GetPropertyDbl(impl_->h, "NUMBER_OF_SETS"); }

const char *Cgats::text(int row, int col) const { return cmsIT8GetDataRowCol(impl_->h, row, col); }

bool Cgats::number(int row, int col, double &v) const
{
    const char *s = text(row, col);
    if (s == nullptr || *s == '\0') {
        return false;
    }
    char *end = nullptr;
    v = std::strtod(s, &end);
    // The whole cell must be a number: "abc" fails the first test, "12x" the second, and "nan" or
    // an overflowing "1e999" the third. `v` may have been written even when the result is false.
    return end != s && *end == '\0' && std::isfinite(v);
}

} // namespace colour
