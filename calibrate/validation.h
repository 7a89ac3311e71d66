// SPDX-License-Identifier: MIT
// Validation captures (--check): taken as the others but left out of the fit, each scored with the fitted
// matrices interpolated to its colour temperature, and reported apart.
#ifndef SC2335_CALIBRATE_VALIDATION_H
#define SC2335_CALIBRATE_VALIDATION_H

#include <memory>
#include <string>
#include <vector>

#include "stage.h"

namespace cal {

// The matrix at `temp` from matrices at other temperatures: linear in the
// reciprocal temperature between the two nearest, the nearest's beyond
// them. `from` says which and with what weight.
struct TempMatrix {
    int temp = 0;
    Mat3 m = Mat3::Identity();
};
Mat3 interpolate(const std::vector<TempMatrix> &ms, int temp, std::string &from);

// The step that scores the validation captures, once every capture is fitted.
std::unique_ptr<Stage> validation_stage();

} // namespace cal

#endif // SC2335_CALIBRATE_VALIDATION_H
