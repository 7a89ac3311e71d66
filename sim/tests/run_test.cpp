// SPDX-License-Identifier: MIT
// The virtual camera's runs: placeholder.
#include <gtest/gtest.h>

#include "run.h"

TEST(SimRun, Placeholder) {}
