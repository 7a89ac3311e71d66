// SPDX-License-Identifier: MIT
// The chart scene in a build without the colour libraries: not built (the options refuse --scene chart).
#include "capture/capture.h"

namespace sim {

bool chart_capture_built() { return false; }

struct ChartCapture::Impl {};

ChartCapture::ChartCapture() = default;
ChartCapture::~ChartCapture() = default;
bool ChartCapture::start(const ChartOptions &, Options &, std::string &) { return true; }
bool ChartCapture::finish(std::string &) { return true; }
std::vector<support::OutputFile *> ChartCapture::unplaced() { return {}; }
bool resolve_light(ChartOptions &, std::string &) { return true; }
void ChartCapture::report(FILE *) const {}
void ChartCapture::drop() {}

} // namespace sim
