// SPDX-License-Identifier: MIT
// Scene brightness per frame, in integer arithmetic only.
#include "scene.h"

#include <algorithm>

namespace sim {

std::string Scene::name() const
{
    switch (kind) {
    case SceneKind::Ramp: return "ramp";
    case SceneKind::Step: return "step";
    case SceneKind::Dark: return "dark";
    case SceneKind::File: return "file:" + file;
    case SceneKind::Chart: return "chart";
    }
    return "";
}

uint32_t Scene::at(uint32_t n, uint32_t frames) const
{
    switch (kind) {
    case SceneKind::Ramp: {
        // Position along the triangle, 0 at both ends and 65536 in the
        // middle; times 16 it counts octaves below 2^20 in 1/65536.
        uint64_t last = frames > 1 ? frames - 1 : 1;
        uint64_t fromEnd = n >= last ? 0 : std::min<uint64_t>(n, last - n);
        uint64_t tri = std::min<uint64_t>(fromEnd * 131072 / last, 65536);
        uint64_t x = tri * 16;
        uint32_t octave = static_cast<uint32_t>(x >> 16);
        uint64_t frac = x & 0xffff;
        if (octave >= 16) {
            return 16;
        }
        uint64_t base = uint64_t{1} << (20 - octave);
        return static_cast<uint32_t>(base - (base * frac >> 17));
    }
    case SceneKind::Step:
        if (uint64_t{n} * 3 < frames || uint64_t{n} * 3 >= uint64_t{frames} * 2) {
            return 65536;
        }
        return 256;
    case SceneKind::Dark: return 32;
    case SceneKind::File:
        if (values.empty()) {
            return 0;
        }
        return n < values.size() ? values[n] : values.back();
    case SceneKind::Chart: return 0;
    }
    return 0;
}

} // namespace sim
