// SPDX-License-Identifier: MIT
// The records of one run of the virtual camera: what it is asked to do
// (Options), each frame as the camera saw it (Frame) and what the run leaves
// (Result). The run fills them; the rows, the trace and the outputs read them.
#ifndef SC2335_SIM_RECORDS_H
#define SC2335_SIM_RECORDS_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scene.h"
#include "vsensor/model.h"

namespace sim {

using RegList = std::vector<std::pair<uint16_t, uint8_t>>;

struct Frame;

struct Options {
    std::string plugin;   // path of libsc2335.so
    bool realI2c = false; // the kernel's /dev/i2c-N in place of the virtual sensor
    uint32_t bus = 0;
    int32_t pipe = 0;
    uint32_t frames = 300;
    Scene scene;
    uint32_t every = 1; // table row every K frames; 0: none
    uint32_t target = 128;
    // Initial attributes: set through the sensor object when any is given.
    std::optional<uint32_t> initExposure;
    std::optional<uint32_t> linesPer500ms;
    std::optional<std::array<uint16_t, 3>> wbGains;
    std::optional<std::array<uint16_t, 2>> wbCalib;
    uint16_t width = 1920;
    uint16_t height = 1080;
    float fps = 30.0f;
    float minFps = 10.0f;
    // Defect-pixel detection from frame `detectFrame` for `detectLen` frames.
    std::optional<uint32_t> detectFrame;
    uint32_t detectLen = 4;
    RegList setRegs; // register file seeds, before the run

    bool keepFrames = true;                  // every Frame in Result::frames; off: the last one only
    FILE *out = stdout;                      // stage lines, table, summary; null: none
    std::ostream *trace = nullptr;           // the i2c-tools script; null: none
    std::ostream *csv = nullptr;             // a CSV row per frame (the header is the caller's); null: none
    bool tracePaced = false;                 // a sleep per frame in the trace, for the frame's length
    std::function<void(const Frame &)> each; // called with every frame; empty: none
    // Sets a frame's scene and measured brightness in place of the scene's
    // own (the chart scene renders the frame); empty: none.
    std::function<void(Frame &)> measure;
};

// One frame as the camera saw it.
struct Frame {
    uint32_t n = 0;
    uint32_t scene = 0;
    uint32_t brightness = 0;
    vsensor::SensorState state; // the sensor's state during the frame
    // What the AE loop asked of the plug-in in this frame (asked = false
    // while detection runs and in the frame that ends it: the loop is held).
    bool asked = false;
    uint32_t reqLines = 0;
    uint32_t reqAgainLin = 0, reqAgainCode = 0;
    uint32_t reqDgainLin = 0, reqDgainCode = 0;
    uint32_t reqIntMax = 0;    // integration bound asked with the slow frame rate; 0: unchanged
    uint32_t frameLinesAe = 0; // the AE record's frame length after this frame's calls
    bool detect = false;       // defect-pixel detection runs during the frame
    bool detectEnd = false;    // detection ends at the start of the frame
    uint32_t writes = 0;       // register writes on the bus in this frame
};

struct Result {
    uint32_t frameCount = 0;
    std::vector<Frame> frames;   // all of them, or the last one (Options::keepFrames)
    RegList dump;                // registers written in the run, read back at the end
    vsensor::SensorState final;  // decoded from the read-back
    vsensor::SensorState shadow; // decoded from what the run wrote
    uint32_t writes = 0;         // register writes of the whole run
    uint32_t reads = 0;          // register reads of the whole run
};

} // namespace sim

#endif // SC2335_SIM_RECORDS_H
