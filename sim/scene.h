// SPDX-License-Identifier: MIT
// The scene in front of the virtual camera: a brightness per frame.
//
// Scene brightness S is in simulator units: the measured brightness of a
// frame is S × integration lines × analogue gain × digital gain / 32768,
// clipped to 255 (see ae.h), so a scene of 16384 needs 256 lines at gain 1
// to reach the brightness 128.
//
// The scenes are one table (kScenes in scene.cpp, each row beside its
// code); --scene, its error text, --help, the manual page and the tests
// read it.
#ifndef SC2335_SIM_SCENE_H
#define SC2335_SIM_SCENE_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Where a scene's brightness comes from.
enum class SceneKind {
    Generated, // its row's function of the frame
    File,      // a CSV file's values (--scene NAME:CSV)
    Chart,     // the chart rendered and measured (capture/capture.h); 0 here
};

struct Scene;

// One row of the scene table.
struct SceneRow {
    const char *name;     // as --scene takes it
    const char *argument; // the value after "NAME:" (File scenes); "" for none
    const char *what;     // one sentence for --help and the manual
    SceneKind kind;
    // The brightness of frame n of a run of `frames` frames.
    uint32_t (*at)(const Scene &scene, uint32_t n, uint32_t frames);
};

// Every scene, in the order --help lists them.
std::span<const SceneRow> scenes();

// "ramp, step, ... or file:CSV": every scene as --scene takes it.
std::string scene_choices();

struct Scene {
    const SceneRow *row = &scenes()[0];
    std::string file;             // File: the CSV's path, as given
    std::vector<uint32_t> values; // File: brightness per frame

    // The scene a --scene value names ("NAME", or "NAME:ARG" for a File
    // scene); false when it names none.
    static bool parse(std::string_view text, Scene &scene);
    // A scene of the table by its name (a File scene without its file).
    static Scene named(std::string_view name);

    SceneKind kind() const { return row->kind; }
    std::string name() const; // the --scene value: "ramp", ..., "file:PATH"
    uint32_t at(uint32_t n, uint32_t frames) const { return row->at(*this, n, frames); }
};

} // namespace sim

#endif // SC2335_SIM_SCENE_H
