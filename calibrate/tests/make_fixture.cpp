// SPDX-License-Identifier: MIT
// Writes raw dumps of the chart for calibrate's command-line and page tests:
//   make_fixture DIR WIDTH HEIGHT [CASE]  ->  DIR/2570k_200l.raw ... DIR/7783k_800l.raw, DIR/dark.raw,
//   DIR/grey.raw
// CASE makes the four captures as a bench can get them wrong (turn90, turn180, turn270, mirrored, clipped,
// dim, small, outside, dark, lamp); the centres of A01, A06, D06 and D01 as the chart lies go to standard
// output, as --corners takes them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "render.h"

namespace {

// A bench's mistake: where the chart lies, how much light it gets, whether it is seen in a mirror.
struct Case {
    const char *name;
    double cx, cy, width, angle; // as fractions of the frame (centre, width) and degrees
    double exposure;             // the white patch's codes above black
    bool mirrored;
    double gain; // the noise's
};
// clang-format off
constexpr Case kCases[] = {
    {"good",     0.5,  0.5,  0.6,  4,   2600, false, 1},
    {"turn90",   0.5,  0.5,  0.35, 92,  2600, false, 1},
    {"turn180",  0.5,  0.5,  0.6,  183, 2600, false, 1},
    {"turn270",  0.5,  0.5,  0.35, 268, 2600, false, 1},
    {"mirrored", 0.5,  0.5,  0.6,  4,   2600, true,  1},
    {"clipped",  0.5,  0.5,  0.6,  4,   9000, false, 1},
    {"dim",      0.5,  0.5,  0.6,  4,   500,  false, 1},
    {"small",    0.5,  0.5,  0.1,  4,   2600, false, 1},
    {"outside",  0.85, 0.5,  0.6,  4,   2600, false, 1},
    {"dark",     0.5,  0.5,  0.6,  4,   15,   false, 1},
    {"noisy",    0.5,  0.5,  0.2,  4,   2600, false, 48},
};
// clang-format on

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: make_fixture DIR WIDTH HEIGHT [CASE]\n");
        return 2;
    }
    std::string dir = argv[1];
    auto w = static_cast<uint32_t>(std::atoi(argv[2]));
    auto h = static_cast<uint32_t>(std::atoi(argv[3]));
    const Case *k = &kCases[0];
    if (argc == 5) {
        k = nullptr;
        for (const Case &c : kCases) {
            k = std::strcmp(c.name, argv[4]) == 0 ? &c : k;
        }
        if (k == nullptr) {
            std::fprintf(stderr, "make_fixture: no case %s\n", argv[4]);
            return 2;
        }
    }
    colour::Placement p;
    p.cx = w * k->cx;
    p.cy = h * k->cy;
    p.width = w * k->width;
    p.angleDeg = k->angle;
    unsigned seed = 1;
    // The four to fit, and one to check them with.
    for (const char *name : {"2570k_200l", "3213k_300l", "5232k_800l", "7783k_800l", "4000k_500l"}) {
        double kelvin = std::atof(name);
        std::ofstream(dir + "/" + name + ".raw", std::ios::binary)
            << caltest::dump16(caltest::render(w, h, p, kelvin, k->exposure, seed++, {k->mirrored, k->gain}));
    }
    colour::Placement away = p;
    away.cx = -10.0 * w;
    std::ofstream(dir + "/dark.raw", std::ios::binary)
        << caltest::dump16(caltest::render(w, h, away, 5232, 0, true, seed++));
    std::ofstream(dir + "/grey.raw", std::ios::binary)
        << caltest::dump16(caltest::render(w, h, away, 5232, 2600, true, seed++));
    const int corners[4] = {0, 5, 23, 18};
    for (int i = 0; i < 4; ++i) {
        colour::Point c = colour::patch_centre(corners[i]);
        if (k->mirrored) {
            c[0] = 1 - c[0];
        }
        colour::Point f = colour::to_frame(p, c);
        std::printf("%s%.1f,%.1f", i ? "," : "", f[0], f[1]);
    }
    std::printf("\n");
    return 0;
}
