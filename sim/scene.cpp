// SPDX-License-Identifier: MIT
// The scenes: each one's brightness per frame, in integer arithmetic only,
// and the table of them.
#include "scene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// From 2^20 down 16 octaves to 16 over the first half of the run, and back
// up over the second half (piecewise linear in each octave).
uint32_t ramp(const Scene &, uint32_t n, uint32_t frames)
{
    // Position along the triangle, 0 at both ends and 65536 in the middle;
    // times 16 it counts octaves below 2^20 in 1/65536.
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

// 65536 in the first third, 256 in the second, 65536 in the last.
uint32_t step(const Scene &, uint32_t n, uint32_t frames)
{
    if (uint64_t{n} * 3 < frames || uint64_t{n} * 3 >= uint64_t{frames} * 2) {
        return 65536;
    }
    return 256;
}

uint32_t dark(const Scene &, uint32_t, uint32_t) { return 32; }

// The file's values in order, the last one held past its end.
uint32_t from_file(const Scene &s, uint32_t n, uint32_t)
{
    if (s.values.empty()) {
        return 0;
    }
    return n < s.values.size() ? s.values[n] : s.values.back();
}

// The chart is rendered and measured by capture/capture.h.
uint32_t chart(const Scene &, uint32_t, uint32_t) { return 0; }

// One scene a line: name, argument, what it is, kind, brightness. The first
// is the default.
// clang-format off
const SceneRow kScenes[] = {
    {"ramp", "", "2^20 down 16 octaves to 16 over the first half, back up over the second", SceneKind::Generated, ramp},
    {"step", "", "65536, then 256 for the middle third, then 65536", SceneKind::Generated, step},
    {"dark", "", "32 throughout (needs a longer frame)", SceneKind::Generated, dark},
    {"chart", "", "the 24-patch chart, rendered each frame through the sensor model at the exposure the loop set, and measured (host builds with the colour libraries)", SceneKind::Chart, chart},
    {"file", "CSV", "one value per line, \"BRIGHTNESS\" or \"FRAME,BRIGHTNESS\" (frames 0, 1, 2, ...), optional header \"brightness\" or \"frame,brightness\", '#' comments, an optional byte-order mark; integers 0 to 16777216; the last value is held; at most 16 MiB", SceneKind::File, from_file},
};
// clang-format on

std::string spelled(const SceneRow &r)
{
    return *r.argument != '\0' ? std::string(r.name) + ":" + r.argument : std::string(r.name);
}

} // namespace

std::span<const SceneRow> scenes() { return kScenes; }

std::string scene_choices()
{
    std::string s;
    for (size_t i = 0; i < std::size(kScenes); ++i) {
        s += (i == 0 ? "" : i + 1 == std::size(kScenes) ? " or " : ", ") + spelled(kScenes[i]);
    }
    return s;
}

bool Scene::parse(std::string_view text, Scene &scene)
{
    for (const SceneRow &r : kScenes) {
        std::string_view name = r.name;
        bool takesArg = *r.argument != '\0';
        if (!takesArg && text == name) {
            scene = Scene{&r, {}, {}};
            return true;
        }
        if (takesArg && text.size() > name.size() + 1 && text.starts_with(name) && text[name.size()] == ':') {
            scene = Scene{&r, std::string(text.substr(name.size() + 1)), {}};
            return true;
        }
    }
    return false;
}

Scene Scene::named(std::string_view name)
{
    for (const SceneRow &r : kScenes) {
        if (name == r.name) {
            return Scene{&r, {}, {}};
        }
    }
    std::fprintf(stderr, "sim::Scene::named: no scene \"%.*s\" in the table\n", static_cast<int>(name.size()),
                 name.data());
    std::abort(); // the caller's own mistake
}

std::string Scene::name() const
{
    return *row->argument != '\0' ? std::string(row->name) + ":" + file : std::string(row->name);
}

} // namespace sim
