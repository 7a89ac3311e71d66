// SPDX-License-Identifier: MIT
// The plug-in loader: dlopen, symbol lookup, and a checked unload.
#include "loader/plugin.h"

#include <dlfcn.h>

#include <cstdlib>

namespace support {

namespace {

template <class T> bool find(void *handle, const char *name, T &out, std::string &missing)
{
    void *p = dlsym(handle, name);
    if (p == nullptr && missing.empty()) {
        missing = name;
    }
    out = reinterpret_cast<T>(p);
    return p != nullptr;
}

} // namespace

Plugin::~Plugin() { unload(); }

bool Plugin::load(const std::string &path, std::string &error)
{
    unload();
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        error = "cannot load plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }
    PluginSyms s;
    std::string missing;
    find(h, "stSnsSC2335Obj", s.obj, missing);
    find(h, "g_pastSc2335", s.ctxs, missing);
    find(h, "g_aunSc2335BusInfo", s.busInfo, missing);
    find(h, "sc2335_i2c_addr", s.i2cAddr, missing);
    find(h, "sc2335_addr_byte", s.addrByte, missing);
    find(h, "sc2335_data_byte", s.dataByte, missing);
    find(h, "sc2335_i2c_init", s.i2c_init, missing);
    find(h, "sc2335_i2c_exit", s.i2c_exit, missing);
    find(h, "sc2335_read_register", s.read_register, missing);
    find(h, "sc2335_write_register", s.write_register, missing);
    find(h, "sc2335_init", s.init, missing);
    find(h, "sc2335_exit", s.exit, missing);
    find(h, "sc2335_linear_1080P30_init", s.linear_1080p30_init, missing);
    find(h, "sc2335_standby", s.standby, missing);
    find(h, "sc2335_restart", s.restart, missing);
    if (!missing.empty()) {
        dlclose(h);
        error = "plug-in " + path + " has no symbol " + missing;
        return false;
    }
    static_cast<PluginSyms &>(*this) = s;
    path_ = path;
    handle_ = h;
    return true;
}

bool Plugin::unload()
{
    if (handle_ == nullptr) {
        return true;
    }
    for (int i = 0; i < SNS_PIPE_NUM; ++i) {
        std::free(ctxs[i]);
        ctxs[i] = nullptr;
    }
    dlclose(handle_);
    handle_ = nullptr;
    static_cast<PluginSyms &>(*this) = PluginSyms{};
    bool gone = true;
    if (void *again = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(again);
        gone = false;
    }
    return gone;
}

} // namespace support
