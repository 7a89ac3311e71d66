// SPDX-License-Identifier: MIT
// Loads the plug-in as a camera application does: dlopen, then its symbols.
//
// No test framework here: a failure is returned as a one-line message, so
// the simulator, the benchmarks and the tests each report it in their way.
#ifndef SC2335_SUPPORT_LOADER_PLUGIN_H
#define SC2335_SUPPORT_LOADER_PLUGIN_H

#include <cstdint>
#include <functional>
#include <string>

#include "sc2335/sc2335.h"

namespace support {

// The plug-in's exported names, resolved from one load of the library.
struct PluginSyms {
    const SnsObj *obj = nullptr;
    SnsCtx **ctxs = nullptr;          // g_pastSc2335
    SnsBusInfo *busInfo = nullptr;    // g_aunSc2335BusInfo
    const uint8_t *i2cAddr = nullptr; // sc2335_i2c_addr
    const uint32_t *addrByte = nullptr;
    const uint32_t *dataByte = nullptr;
    int32_t (*i2c_init)(int32_t) = nullptr;
    int32_t (*i2c_exit)(int32_t) = nullptr;
    int32_t (*read_register)(int32_t, uint32_t) = nullptr;
    int32_t (*write_register)(int32_t, uint32_t, uint32_t) = nullptr;
    void (*init)(int32_t) = nullptr;
    int32_t (*exit)(int32_t) = nullptr;
    void (*linear_1080p30_init)(int32_t) = nullptr;
    void (*standby)(int32_t) = nullptr;
    void (*restart)(int32_t) = nullptr;
};

// One load of libsc2335.so. Not copyable; unloads on destruction.
class Plugin : public PluginSyms {
  public:
    Plugin() = default;
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // dlopen(path) and every exported name. On failure returns false, leaves
    // nothing loaded and sets `error` to one line naming the library and
    // what was wrong (the loader's message or the missing symbol).
    bool load(const std::string &path, std::string &error);
    bool loaded() const { return handle_ != nullptr; }
    const std::string &path() const { return path_; }

    // Frees the contexts the library still holds (the platform's business
    // when a run ends early) and unloads it. Returns false when the library
    // stayed loaded after dlclose, so that a next load would not see a fresh
    // process-wide state.
    bool unload();

  private:
    std::string path_;
    void *handle_ = nullptr;
};

// Loads `path` in a child process, resolves every exported name there, and
// unloads it with the child, the way audio hosts scan their plug-ins: a file
// that brings the dynamic loader down (a damaged dynamic section, pages
// overwritten) takes the child with it. `trial`, when given, then runs in
// the child with the plug-in loaded and standard output and error on
// /dev/null: code of the plug-in that crashes when called shows there too
// (what the trial itself returns is left to the real run to report). True
// when the child came back; else false with one line in `error`: the load's
// own message, or "cannot load plug-in PATH: the loader died of signal N
// (NAME) on it" (or "stopped with status N (ITS WORDS)") / "...:
// it died of signal N (NAME) in a trial run".
bool probe_plugin(const std::string &path, std::string &error, const std::function<void()> &trial = {});

} // namespace support

#endif // SC2335_SUPPORT_LOADER_PLUGIN_H
