// SPDX-License-Identifier: MIT
// The sensor model's answers for the round trip, as JSON: the ideal gains and matrices at the given
// colour temperatures, where the centres of A01, A06, D06 and D01 fall for given chart placements, and
// the spectral model's oracle under given lights (ideal gains, the optimal 3x3's CIEDE2000).
//   model_values --temps 2570,3213 --places X,Y,WIDTH,ANGLE[;X,Y,WIDTH,ANGLE...] [--spectral 2856,F1,...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "colour/camera.h"
#include "colour/chart.h"
#include "colour/sensor_model.h"

namespace {

// Prints one JSON object piece by piece to standard output, each answer as soon as it is worked
// out. main sorts the arguments into three lists, and numbers cuts a list at its separator; places
// are cut at semicolons first and then at commas. An empty list yields no items, so its section is
// still printed but holds nothing. A failure returns at once with a message on standard error,
// leaving an unfinished object behind, so the exit status has to be checked before the output is
// parsed.
std::vector<double> numbers(const std::string &s, char sep)
{
    std::vector<double> v;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) {
        v.push_back(std::atof(item.c_str()));
    }
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    std::string temps, places, lights;
    // Arguments are taken in pairs, so a last one without a partner is skipped. A repeated flag
    // replaces its earlier value, and the value of a flag other than --temps and --spectral lands
    // in places.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        (k == "--temps" ? temps : k == "--spectral" ? lights : places) = argv[i + 1];
    }
    std::printf("{\"model\": {");
    // Empty before a section's first item and a comma from then on, as JSON allows no trailing
    // comma; it is reset for each section.
    const char *sep = "";
    for (double t : numbers(temps, ',')) {
        colour::WbGains g;
        colour::Mat3 m;
        if (!colour::ideal_gains(t, g) || !colour::ideal_matrix(t, m)) {
            std::fprintf(stderr, "model_values: no model at %g K\n", t);
            return 1;
        }
        // The key is the temperature cut to whole kelvins: 2570.9 is filed under 2570, though the
        // model was asked at 2570.9.
        std::printf("%s\"%d\": {\"gains\": [%.9f, %.9f, %.9f, %.9f], \"matrix\": [", sep, static_cast<int>(t),
                    g.r, g.gr, g.gb, g.b);
        for (int r = 0; r < 3; ++r) {
            std::printf("%s[%.9f, %.9f, %.9f]", r ? ", " : "", m(r, 0), m(r, 1), m(r, 2));
        }
        std::printf("]}");
        sep = ", ";
    }
    std::printf("}, \"corners\": [");
    sep = "";
    std::stringstream in(places);
    std::string place;
    while (std::getline(in, place, ';')) {
        std::vector<double> v = numbers(place, ',');
        if (v.size() != 4) {
            std::fprintf(stderr, "model_values: expected X,Y,WIDTH,ANGLE, got %s\n", place.c_str());
            return 2;
        }
        colour::Placement p;
        p.cx = v[0];
        p.cy = v[1];
        p.width = v[2];
        p.angleDeg = v[3];
        std::printf("%s[", sep);
        int k = 0;
        // Patches are numbered along rows of six, so row D runs from 3 * 6 = 18 to 23; this order
        // goes round the chart's outline.
        for (int patch : {0, 5, 23, 18}) {
            colour::Point c = colour::to_frame(p, colour::patch_centre(patch));
            std::printf("%s[%.4f, %.4f]", k++ ? ", " : "", c[0], c[1]);
        }
        std::printf("]");
        sep = ", ";
    }
    std::printf("], \"spectral\": {");
    sep = "";
    std::stringstream ls(lights);
    std::string light;
    while (std::getline(ls, light, ',')) {
        colour::Light l;
        std::string error;
        if (!colour::light_from_arg(light, l, error)) {
            std::fprintf(stderr, "model_values: %s\n", error.c_str());
            return 1;
        }
        colour::Oracle o = colour::oracle(colour::Camera::spectral(), l);
        std::printf("%s\"%s\": {\"kelvin\": %ld, \"gains\": [%.9f, 1, 1, %.9f], \"mean\": %.6f, \"max\": %.6f}", sep,
                    light.c_str(), std::lround(l.kelvin), o.gains.r, o.gains.b, o.meanDeltaE, o.maxDeltaE);
        sep = ", ";
    }
    std::printf("}}\n");
    return 0;
}
