// SPDX-License-Identifier: MIT
// What the page shows of each capture beside the numbers: its thumbnails through the fitted colour and the
// colour before, and how it was exposed.
#ifndef SC2335_CALIBRATE_VIEWS_H
#define SC2335_CALIBRATE_VIEWS_H

#include <memory>

#include "stage.h"

namespace cal {

// The step that renders them, after the comparison (while the frame is at hand).
std::unique_ptr<Stage> views_stage();

// How a capture was exposed, in words: the exposure time and ISO from the
// file's tags and its description, or "not given" for a dump.
std::string shot_text(const BayerFrame &f);

} // namespace cal

#endif // SC2335_CALIBRATE_VIEWS_H
