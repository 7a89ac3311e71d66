// SPDX-License-Identifier: MIT
// Published spectral data as figures: the chart's reflectances, the CIE 1931
// observer and the CIE daylight components (sources in spectral_data.cpp).
#ifndef SC2335_SUPPORT_COLOUR_SPECTRAL_DATA_H
#define SC2335_SUPPORT_COLOUR_SPECTRAL_DATA_H

#include "chart.h"

namespace colour::data {

// The chart's reflectances: 380 to 730 nm, every 10 nm, in patch order.
constexpr int kChartBands = 36;
constexpr double kChartFirstNm = 380.0;
constexpr double kChartStepNm = 10.0;
extern const double kChartReflectance[kPatchCount][kChartBands];

// The CIE 1931 2-degree observer: x, y, z from 380 to 780 nm, every 5 nm.
constexpr int kObserverBands = 81;
extern const double kCie1931[kObserverBands][3];

// CIE daylight: S0, S1, S2 from 380 to 780 nm, every 10 nm.
constexpr int kDaylightBands = 41;
extern const double kDaylightComponents[kDaylightBands][3];

} // namespace colour::data

#endif // SC2335_SUPPORT_COLOUR_SPECTRAL_DATA_H
