// SPDX-License-Identifier: MIT
// Outputs against inputs and against one another, as files.
#include "output/collisions.h"

#include <dirent.h>
#include <sys/stat.h>

#include "output/output_file.h"

namespace support {

namespace {

// Each input is recorded with its file identity first, then each output is compared with
// everything recorded so far before it joins the list, so two inputs may be one file but an output
// may match neither an input nor an earlier output. Output folders come last, against the complete
// list. The first collision ends the check with its message in `error`. Records point into the
// caller's vectors, which must outlive the call.
struct Seen {
    const Role *role;
    FileId id;
    bool output;
};

std::string both(const Role &a, const Role &b, const char *what)
{
    return a.option + " " + a.path + " and " + b.option + " " + b.path + ": " + what;
}

std::string clash(const Role &out, const Seen &other)
{
    return other.output ? both(*other.role, out, "the same file")
                        : out.option + " " + out.path + ": the input of " + other.role->option;
}

// Device and inode decide, so "out", "./out" and a link to it are one folder; false if either
// cannot be examined.
bool same_folder(const std::string &a, const std::string &b)
{
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The files already in the folder that it would write: each a file (or a
// link to one) that may be another role's.
std::string in_folder(const FolderRole &f, const std::string &name)
{
    return (f.folder.ends_with("/") ? f.folder : f.folder + "/") + name;
}

bool folder_clash(const FolderRole &f, const std::vector<Seen> &seen, std::string &error)
{
    // By name first, which also catches a file not yet made: out/a.txt collides with folder out if
    // `writes` accepts "a.txt".
    for (const Seen &s : seen) {
        if (!s.id.device && same_folder(s.id.folder, f.folder) && f.writes(s.id.name)) {
            error = clash(Role{f.option, in_folder(f, s.id.name)}, s);
            return false;
        }
    }
    DIR *dir = ::opendir(f.folder.c_str());
    if (dir == nullptr) {
        return true; // the folder's own check says why it cannot be written
    }
    bool ok = true;
    // Then by identity: an entry here may be a symbolic or hard link to a recorded file in another
    // folder.
    while (const dirent *e = ::readdir(dir)) {
        std::string name = e->d_name;
        // After a collision the remaining entries are only skipped, so the first message stands
        // and the folder is still closed.
        if (!ok || !f.writes(name)) {
            continue;
        }
        FileId id = file_id(in_folder(f, name));
        for (const Seen &s : seen) {
            if (ok && !id.device && id == s.id) {
                error = clash(Role{f.option, in_folder(f, name)}, s);
                ok = false;
            }
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool refuse_collisions(const std::vector<Role> &outputs, const std::vector<FolderRole> &folders,
                       const std::vector<Role> &inputs, std::string &error)
{
    std::vector<Seen> seen;
    for (const Role &in : inputs) {
        if (!in.path.empty()) {
            seen.push_back({&in, file_id(in.path), false});
        }
    }
    for (const Role &out : outputs) {
        if (out.path.empty()) {
            continue;
        }
        FileId id = file_id(out.path);
        for (const Seen &s : seen) {
            if (!id.device && s.id == id) {
                error = clash(out, s);
                return false;
            }
        }
        seen.push_back({&out, id, true});
    }
    for (const FolderRole &f : folders) {
        if (!f.folder.empty() && !folder_clash(f, seen, error)) {
            return false;
        }
    }
    return true;
}

} // namespace support
