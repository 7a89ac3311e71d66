// SPDX-License-Identifier: MIT
// Stand-in for the report writers until they land.
#include "stub/report.h"

namespace sim {

// Both defaults writers put one value, u32FrameLenStd of the AE record, on the caller's stream,
// while render_svg builds its document in a string and returns it.
void write_defaults_text(std::ostream &os, const DefaultRecords &d)
{
    os << "AE: frame " << d.ae.u32FrameLenStd << " lines\n";
}

void write_defaults_json(std::ostream &os, const DefaultRecords &d)
{
    os << "{\"ae\": {\"u32FrameLenStd\": " << d.ae.u32FrameLenStd << "}}\n";
}

std::string render_svg(const PlotSpec &spec)
{
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>" + spec.title + "</title>";
    // Series names alone are taken from the panels, in panel order.
    for (const auto &panel : spec.panels) {
        for (const auto &series : panel) {
            s += "<g><desc>" + series.name + "</desc></g>";
        }
    }
    return s + "</svg>\n";
}

} // namespace sim
