// SPDX-License-Identifier: MIT
// The simulator's files: inputs read as bounded streams, the plug-in checked
// before it is loaded, outputs written aside, directly or through a link,
// and no temporary file left when the program is interrupted.
#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "files.h"
#include "loader/plugin.h"
#include "output/collisions.h"
#include "output/escape.h"
#include "outputs.h"

namespace {

// A fresh folder of the test's own, removed with what it holds.
class Folder {
  public:
    Folder()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/sc2335-sim-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // unlink takes files and links but not folders, and rmdir needs an empty folder. A test that
    // makes a subfolder must therefore remove it before this runs, or the whole folder stays
    // behind.
    ~Folder()
    {
        for (const std::string &f : files()) {
            ::unlink((path_ + "/" + f).c_str());
        }
        ::rmdir(path_.c_str());
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Skips nothing but the two dot entries, so a temporary file left beside an output shows up in
    // the comparisons. A folder that cannot be opened gives an empty list.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *d = ::opendir(path_.c_str())) {
            while (dirent *e = ::readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                    names.push_back(e->d_name);
                }
            }
            ::closedir(d);
        }
        // readdir promises no order; sorting lets the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

// A file that cannot be opened reads as an empty string, so callers that need content check for it
// themselves.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const std::string &path, const std::string &bytes)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Inputs, ReadAsBoundedStreams)
{
    Folder dir;
    put(dir / "ten.txt", "0123456789");
    struct Case {
        std::string path;
        size_t cap;
        std::string text, error; // error empty: read
    };
    // The cap is inclusive: ten bytes pass with a cap of 10 and are refused with 9. /dev/zero
    // never ends, so the limit has to hold while reading, and /dev/null is a successful read of
    // nothing.
    for (const Case &c : {
             Case{dir / "ten.txt", 10, "0123456789", ""},
             Case{dir / "ten.txt", 9, "", dir / "ten.txt: larger than 9 bytes"},
             Case{"/dev/zero", 100000, "", "/dev/zero: larger than 100000 bytes"},
             Case{"/dev/null", 10, "", ""},
             Case{dir / ".", 10, "", dir / ".: is a directory"},
             Case{dir / "none", 10, "", dir / "none: cannot read: No such file or directory"},
         }) {
        // The old text shows whether a successful read replaces it: for /dev/null the result must
        // be empty, not "old".
        std::string text = "old", error;
        bool ok = sim::read_input(c.path, c.cap, text, error);
        EXPECT_EQ(ok, c.error.empty()) << c.path;
        EXPECT_EQ(ok ? text : error, ok ? c.text : c.error) << c.path;
    }
}

// Copies of the plug-in, cut short or with one header field changed.
std::string plugin_bytes() { return slurp(SC2335_SIM_TEST_PLUGIN); }

// Overwrites bytes without changing the length, so every other offset in the ELF file stays valid
// and the patched field is the only difference.
std::string patched(size_t offset, const std::string &bytes)
{
    std::string b = plugin_bytes();
    b.replace(offset, bytes.size(), bytes);
    return b;
}

TEST(PluginFile, DamagedFileRefusedBeforeLoading)
{
    Folder dir;
    const std::string whole = plugin_bytes();
    // Without this, the copy cut at 4096 bytes could be the whole file and would not be truncated
    // at all.
    ASSERT_GT(whole.size(), 4096u);
    struct Case {
        const char *name;
        std::string bytes;
        std::string why; // empty: accepted
    };
    // Ten bytes still hold the ELF magic but not a full header; 4096 hold the header but not all
    // the segments. In the ELF header the type is at offset 16 and the machine at 18, two bytes
    // each. The explicit length of 2 keeps the zero byte in the type, which would otherwise end
    // the string.
    const Case cases[] = {
        {"whole.so", whole, ""},
        {"cut.so", whole.substr(0, 4096), "truncated: segment "},
        {"header.so", whole.substr(0, 10), "not an ELF file"},
        {"text.so", "#!/bin/sh\n", "not an ELF file"},
        {"machine.so", patched(18, std::string("\x02\x01", 2)), "an ELF file for another machine"},
        {"exec.so", patched(16, std::string("\x02\x00", 2)), "not a shared object (ELF type 2)"},
    };
    for (const Case &c : cases) {
        put(dir / c.name, c.bytes);
        std::string error;
        bool ok = sim::check_plugin_file(dir / c.name, error);
        EXPECT_EQ(ok, c.why.empty()) << c.name << ": " << error;
        if (!c.why.empty()) {
            // rfind from position 0 is a prefix test, so what follows "truncated: segment " is
            // left open.
            EXPECT_EQ(error.rfind("cannot load plug-in " + (dir / c.name) + ": " + c.why, 0), 0u) << error;
        }
    }
    std::string error;
    EXPECT_FALSE(sim::check_plugin_file(dir / ".", error));
    EXPECT_EQ(error, "cannot load plug-in " + (dir / ".") + ": is a directory");
    // A device is refused here by its file type, although read_input above accepts one as a
    // stream.
    EXPECT_FALSE(sim::check_plugin_file("/dev/zero", error));
    EXPECT_EQ(error, "cannot load plug-in /dev/zero: not a regular file");
}

TEST(PluginFile, VersionFromTheFileName)
{
    Folder dir;
    put(dir / "libother.so", "x");
    // A file without a version in its name and a file that does not exist give the same answer.
    EXPECT_EQ(sim::plugin_version(dir / "libother.so"), "unknown");
    EXPECT_EQ(sim::plugin_version(dir / "none"), "unknown");
    std::string v = sim::plugin_version(SC2335_SIM_TEST_PLUGIN);
    char real[PATH_MAX];
    // The plug-in's path may be a link, so the version is compared with the name of the file it
    // finally leads to: libsc2335.so.1.2 would have to give "1.2".
    ASSERT_NE(::realpath(SC2335_SIM_TEST_PLUGIN, real), nullptr);
    EXPECT_EQ(std::string(real).substr(std::string(real).rfind('/') + 1), "libsc2335.so." + v);
}

// What an output path is before the run, and what is there after commit.
struct OutCase {
    const char *name;
    std::function<void(const Folder &)> make; // what the folder holds first
    const char *path;
    // Holds the reason alone; check_output_case puts "cannot write" and the path in front.
    std::string error; // empty: written
    // In sorted order, as Folder::files() returns it.
    std::vector<std::string> after;
    const char *written; // the file that holds the bytes afterwards
};

void none(const Folder &) {}

// In both link cases the link must still be there afterwards and the bytes be in real.csv, so
// commit has to replace or create the link's target and not the link. The refused cases must fail
// in open, before anything is written.
const OutCase kOutCases[] = {
    {"new file", none, "out.csv", "", {"out.csv"}, "out.csv"},
    {"replaced", [](const Folder &d) { put(d / "out.csv", "old"); }, "out.csv", "", {"out.csv"}, "out.csv"},
    {"link",
     [](const Folder &d) {
         ::symlink("real.csv", (d / "link.csv").c_str());
         // The link's relative target is resolved in the link's own folder, so it reaches this
         // file whatever the working directory is.
         put(d / "real.csv", "old");
     },
     "link.csv",
     "",
     {"link.csv", "real.csv"},
     "real.csv"},
    {"dangling link",
     [](const Folder &d) { ::symlink("real.csv", (d / "link.csv").c_str()); },
     "link.csv",
     "",
     {"link.csv", "real.csv"},
     "real.csv"},
    {"folder",
     [](const Folder &d) { ::mkdir((d / "sub").c_str(), 0755); },
     "sub",
     "is a directory",
     {"sub"},
     ""},
    {"missing folder", none, "none/out.csv", "No such file or directory", {}, ""},
    {"link loop",
     [](const Folder &d) { ::symlink("loop", (d / "loop").c_str()); },
     "loop",
     "Too many levels of symbolic links",
     {"loop"},
     ""},
};

// One case: the path opened (or refused, naming why), written, committed,
// and what is left in the folder.
void check_output_case(const OutCase &c)
{
    // Declared before the output, so it is destroyed after it and empties the folder last.
    Folder dir;
    c.make(dir);
    support::OutputFile out;
    std::string error;
    bool ok = out.open(dir / c.path, error);
    // A failed ASSERT returns from this function only; the loop in the test goes on with the next
    // case.
    ASSERT_EQ(ok, c.error.empty()) << c.name << ": " << error;
    if (ok) {
        out.stream() << "new bytes\n";
        ASSERT_TRUE(out.commit(error)) << c.name << ": " << error;
        // Read while the output object still exists: commit itself must have put the bytes in
        // place, not the destructor.
        EXPECT_EQ(slurp(dir / c.written), "new bytes\n") << c.name;
    } else {
        EXPECT_EQ(error, "cannot write " + (dir / c.path) + ": " + c.error) << c.name;
    }
    std::vector<std::string> after = c.after;
    // The subfolder has to go before Folder's destructor. rmdir fails if anything was left inside,
    // and then "sub" is still listed and the comparison below fails.
    if (std::string(c.name) == "folder") {
        ::rmdir((dir / "sub").c_str());
        after.clear();
    }
    EXPECT_EQ(dir.files(), after) << c.name;
}

TEST(OutputFiles, CheckedBeforeTheRunAndPutInPlace)
{
    for (const OutCase &c : kOutCases) {
        check_output_case(c);
    }
}

// A FIFO and a character device are written directly: no file beside them.
TEST(OutputFiles, FifoAndDeviceWrittenDirectly)
{
    Folder dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, so the reader comes first. With
    // O_NONBLOCK its own open returns without waiting for a writer.
    int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const std::string &path : {dir / "fifo", std::string("/dev/null")}) {
        support::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(path, error)) << error;
        // Checked between open and commit, when a temporary file would exist if one were used.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"fifo"}) << path;
        out.stream() << "through\n";
        ASSERT_TRUE(out.commit(error)) << error;
        EXPECT_EQ(out.where(), path);
    }
    char buf[32] = {};
    // "through\n" is 8 bytes and fits the pipe's buffer, so one thread can write it and read it
    // afterwards. The zeroed buffer ends the string for the next check.
    EXPECT_EQ(::read(reader, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "through\n");
    ::close(reader);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"fifo"});
}

// Two outputs half written, then the signal.
[[noreturn]] void write_then_signal(const Folder &dir, int sig)
{
    // An ignored signal is inherited from the parent process, and raise would then do nothing; the
    // default action is restored before the outputs are opened.
    std::signal(sig, SIG_DFL);
    support::OutputFile a;
    support::OutputFile b;
    std::string error;
    if (!a.open(dir / "a.sh", error) || !b.open(dir / "b.csv", error)) {
        // The exit codes 3, 4 and 5 tell a failed open, missing temporary files and a survived
        // signal apart; each of them fails the KilledBySignal check.
        std::_Exit(3);
    }
    a.stream() << "partial" << std::flush;
    // Both temporary files must exist at this point, or finding none after the signal would prove
    // nothing.
    if (dir.files().size() != 2) {
        std::_Exit(4);
    }
    std::raise(sig);
    std::_Exit(5);
}

// Ended by a signal while writing, the program leaves no temporary file:
// every signal whose default action ends a process.
TEST(OutputFiles, SignalRemovesTheTemporaryFiles)
{
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                    SIGVTALRM, SIGPROF, SIGRTMIN}) {
        Folder dir;
        // The writing happens in a child process, and death by signal runs no destructors, so the
        // outputs' own cleanup cannot hide a leftover. The child must really die of the signal:
        // exiting normally after a cleanup would fail here.
        EXPECT_EXIT(write_then_signal(dir, sig), ::testing::KilledBySignal(sig), "");
        EXPECT_EQ(dir.files(), std::vector<std::string>{}) << strsignal(sig);
    }
}

// The longest legal name still gets its temporary file beside it.
TEST(OutputFiles, LongestNameWrittenAside)
{
    Folder dir;
    // At NAME_MAX no byte can be added to the name, and at one less only one can, so a temporary
    // name made by appending a suffix would be too long to create.
    for (size_t len : {size_t{254}, size_t{NAME_MAX}}) {
        std::string name(len, 'n');
        support::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(dir / name, error)) << error;
        out.stream() << "x";
        ASSERT_TRUE(out.commit(error)) << error;
        EXPECT_EQ(slurp(dir / name), "x");
        ::unlink((dir / name).c_str());
    }
}

// Whether two paths name one file: after links, by inode; not yet made, by
// the resolved path.
TEST(OutputFiles, SameFileAfterLinks)
{
    Folder dir;
    put(dir / "a", "a");
    put(dir / "b", "b");
    ::link((dir / "a").c_str(), (dir / "hard").c_str());
    ::symlink("a", (dir / "soft").c_str());
    ::symlink("new", (dir / "dangling").c_str());
    ::mkdir((dir / "sub").c_str(), 0755);
    // Neither "new" nor "other" exists, so those pairs can only be told by their resolved paths;
    // "dangling" leads to "new" and must equal it.
    const struct {
        std::string x, y;
        bool same;
    } kPairs[] = {
        {dir / "a", dir / "hard", true},       {dir / "a", dir / "soft", true},
        {dir / "dangling", dir / "new", true}, {dir / "sub/../new", dir / "new", true},
        {dir / "a", dir / "b", false},         {dir / "new", dir / "other", false},
    };
    for (const auto &p : kPairs) {
        EXPECT_EQ(support::file_id(p.x) == support::file_id(p.y), p.same) << p.x << " " << p.y;
    }
    // The device mark lets a caller treat /dev/null apart from ordinary files; the collision test
    // below expects it to be allowed twice.
    EXPECT_TRUE(support::file_id("/dev/null").device);
    ::rmdir((dir / "sub").c_str());
}

// Outputs against inputs and one another, a capture folder's files among
// the outputs: each case names the two options that meet, or none.
TEST(OutputFiles, CollisionsAsFiles)
{
    Folder dir;
    put(dir / "in.json", "{}");
    ::link((dir / "in.json").c_str(), (dir / "hard.json").c_str());
    ::mkdir((dir / "caps").c_str(), 0755);
    ::symlink("../in.json", (dir / "caps/5232k_500l.dng").c_str());
    // Stands for the names a capture would write. 7783k_800l.dng does not exist in the folder, so
    // a clash with it can be found only by asking this function.
    auto writes = [](const std::string &name) {
        return name == "5232k_500l.dng" || name == "7783k_800l.dng";
    };
    // Leaves out 5232k_500l.dng, which is a link to the input here and would make the "apart" case
    // clash.
    auto later = [](const std::string &name) { return name == "7783k_800l.dng"; };
    using support::FolderRole;
    using support::Role;
    const struct {
        const char *what;
        std::vector<Role> outs;
        std::vector<FolderRole> folders;
        const char *clash; // the error's start; empty: none
    } kCases[] = {
        {"an output on a hard link of the input", {{"--out", dir / "hard.json"}}, {}, "--out "},
        {"two outputs by a path through a folder",
         {{"--a", dir / "new.txt"}, {"--b", dir / "caps/../new.txt"}},
         {},
         "--a "},
        {"the folder's file a link to the input", {}, {{"--capture", dir / "caps", writes}}, "--capture "},
        {"an output named as a file the folder writes",
         {{"--csv", dir / "caps/7783k_800l.dng"}},
         {{"--capture", dir / "caps/", writes}},
         "--csv "},
        {"/dev/null twice", {{"--a", "/dev/null"}, {"--b", "/dev/null"}}, {}, ""},
        {"apart",
         {{"--a", dir / "a.txt"}, {"--csv", dir / "caps/other.csv"}},
         {{"--capture", dir / "caps", later}},
         ""},
    };
    for (const auto &c : kCases) {
        std::string error;
        std::vector<Role> ins = {{"--tuning", dir / "in.json"}};
        bool ok = support::refuse_collisions(c.outs, c.folders, ins, error);
        // An empty clash means the call must succeed. The prefix test after it then holds for any
        // error text, so it checks only the refused cases.
        EXPECT_EQ(ok, *c.clash == 0) << c.what << ": " << error;
        EXPECT_EQ(error.rfind(c.clash, 0), 0u) << c.what << ": " << error;
    }
    ::unlink((dir / "caps/5232k_500l.dng").c_str());
    ::rmdir((dir / "caps").c_str());
}

// A user's string in a generated file: valid UTF-8 kept, the rest escaped.
TEST(OutputFiles, PrintableNames)
{
    // The byte 0xff never occurs in UTF-8 and 0x01 is a control character, so both come out as
    // visible \x text. The apostrophe becomes a number reference in HTML and &apos; in SVG.
    EXPECT_EQ(support::html_text("<a href='x'>\xff&\x01"), "&lt;a href=&#39;x&#39;&gt;\\xff&amp;\\x01");
    EXPECT_EQ(support::svg_text("d'e\x7f\n"), "d&apos;e\\x7f\\x0a");
    EXPECT_EQ(support::svg_text("\x01<\xff"), "\\x01&lt;\\xff");
    EXPECT_EQ(support::printable("a b/\u00e9.csv"), "a b/\u00e9.csv");
    // The backslash is doubled so that a real one in a name cannot be mistaken for the start of an
    // escape.
    EXPECT_EQ(support::printable("a\nb\\c\x01"), "a\\x0ab\\\\c\\x01");
    // 0xc3 needs a continuation byte and "(" is not one, so only 0xc3 is escaped. The bytes ed a0
    // 80 would encode a surrogate, which UTF-8 forbids, so all three are escaped.
    EXPECT_EQ(support::printable("\xff\xc3(\xed\xa0\x80"), "\\xff\\xc3(\\xed\\xa0\\x80");
}

// A plug-in whose dynamic section is overwritten brings the loader down:
// in the probe's child, not in the caller.
TEST(PluginFile, ProbeSurvivesALoaderCrash)
{
    Folder dir;
    std::string bytes = slurp(SC2335_SIM_TEST_PLUGIN);
    ElfW(Ehdr) eh;
    ASSERT_GT(bytes.size(), sizeof eh);
    // Copied out because the string's bytes need not be aligned for the ELF structures.
    std::memcpy(&eh, bytes.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, bytes.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type == PT_DYNAMIC) {
            // Only the contents of the dynamic section change. The headers stay intact, so the
            // file still looks like a loadable library and the loader fails when it follows the
            // entries.
            std::fill_n(bytes.begin() + static_cast<long>(ph.p_offset), ph.p_filesz, '\xff');
        }
    }
    put(dir / "smashed.so", bytes);
    std::string error;
    // The intact plug-in goes first, so the refusal that follows comes from the damage and not
    // from the probe.
    EXPECT_TRUE(support::probe_plugin(SC2335_SIM_TEST_PLUGIN, error)) << error;
    EXPECT_FALSE(support::probe_plugin(dir / "smashed.so", error));
    // (an emulator adds its own words after it)
    EXPECT_TRUE(error.starts_with("cannot load plug-in " + (dir / "smashed.so") +
                                  ": the loader died of signal 11 (SIGSEGV) on it"))
        << error;
    // This library loads without trouble; the refusal comes from the symbol lookup, and its
    // message replaces the one from the crash.
    EXPECT_FALSE(support::probe_plugin(SC2335_SIM_TEST_EMPTY_PLUGIN, error));
    EXPECT_EQ(error,
              std::string("plug-in ") + SC2335_SIM_TEST_EMPTY_PLUGIN + " has no symbol stSnsSC2335Obj");
}

} // namespace
