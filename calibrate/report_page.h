// SPDX-License-Identifier: MIT
// The report page's views of what the program saw: per capture its thumbnails with the sampled squares
// drawn, its errors as bars and on the a*b* plane, its exposure, signal and gates; across the captures the
// white-balance gains against the colour temperature. The charts are Chart.js's, inlined.
#ifndef SC2335_CALIBRATE_REPORT_PAGE_H
#define SC2335_CALIBRATE_REPORT_PAGE_H

#include <string>

#include "report.h"

namespace cal {

// The page's own style and its scripts (the error marker first, then the
// charting library and the data), for the head.
std::string page_head(const Report &r);
// A capture's views, after its summary: the `index`-th capture.
std::string capture_views(const Report &r, size_t index);
// The views across the captures, after the last.
std::string run_views(const Report &r);

} // namespace cal

#endif // SC2335_CALIBRATE_REPORT_PAGE_H
