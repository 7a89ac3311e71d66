// SPDX-License-Identifier: MIT
// Writes raw dumps of the chart for calibrate's command-line and page tests:
//   make_fixture DIR WIDTH HEIGHT   ->  DIR/2570k_200l.raw ... DIR/7783k_800l.raw, DIR/dark.raw, DIR/grey.raw
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "render.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_fixture DIR WIDTH HEIGHT\n");
        return 2;
    }
    std::string dir = argv[1];
    auto w = static_cast<uint32_t>(std::atoi(argv[2]));
    auto h = static_cast<uint32_t>(std::atoi(argv[3]));
    colour::Placement p;
    p.cx = w / 2.0;
    p.cy = h / 2.0;
    p.width = w * 0.6;
    p.angleDeg = 4;
    unsigned seed = 1;
    for (const char *name : {"2570k_200l", "3213k_300l", "5232k_800l", "7783k_800l"}) {
        double kelvin = std::atof(name);
        std::ofstream(dir + "/" + name + ".raw", std::ios::binary)
            << caltest::dump16(caltest::render(w, h, p, kelvin, 2600, true, seed++));
    }
    colour::Placement away = p;
    away.cx = -10.0 * w;
    std::ofstream(dir + "/dark.raw", std::ios::binary)
        << caltest::dump16(caltest::render(w, h, away, 5232, 0, true, seed++));
    std::ofstream(dir + "/grey.raw", std::ios::binary)
        << caltest::dump16(caltest::render(w, h, away, 5232, 2600, true, seed++));
    return 0;
}
