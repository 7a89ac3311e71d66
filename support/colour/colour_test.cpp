// SPDX-License-Identifier: MIT
// The colour library: the chart's layout and reference, the colour maths, the spectra and the sensor models'
// oracle.
#include <gtest/gtest.h>

#include <Eigen/LU>

#include <cstdio>
#include <fstream>

#include "camera.h"
#include "chart.h"
#include "maths.h"
#include "sensor_model.h"
#include "spectral.h"

namespace {

using colour::Mat3;
using colour::Vec3;

TEST(ColourChart, LayoutAndPlacement)
{
    EXPECT_EQ(colour::patch_name(0), "A01");
    EXPECT_EQ(colour::patch_name(5), "A06");
    EXPECT_EQ(colour::patch_name(18), "D01");
    EXPECT_EQ(colour::patch_index("D06"), 23);
    EXPECT_EQ(colour::patch_index("E01"), -1);
    // Every patch's centre lies on it; the gaps, the margins and outside do not.
    for (int i = 0; i < colour::kPatchCount; ++i) {
        EXPECT_EQ(colour::patch_at(colour::patch_centre(i)), i) << colour::patch_name(i);
    }
    for (colour::Point p :
         {colour::Point(0.01, 0.5), colour::Point(colour::kMarginX + colour::kPatchX + 0.01, 0.3),
          colour::Point(0.5, 0.99), colour::Point(-0.2, 0.5), colour::Point(1.1, 0.5)}) {
        EXPECT_EQ(colour::patch_at(p), -1) << p.transpose();
    }
    // Turned 30 degrees clockwise as seen: the top-right corner swings down
    // and out to the right; a frame point maps back.
    colour::Placement pl{900, 500, 640, 30};
    auto c = colour::chart_corners(pl);
    colour::Placement up{900, 500, 640, 0};
    auto u = colour::chart_corners(up);
    EXPECT_GT(c[1].y(), u[1].y());
    EXPECT_GT(c[1].x(), u[1].x());
    EXPECT_NEAR((c[0] - c[1]).norm(), 640.0, 1e-9);
    EXPECT_NEAR((c[1] - c[2]).norm(), 640.0 / colour::kChartAspect, 1e-9);
    colour::Point back = colour::to_chart(pl, colour::to_frame(pl, colour::patch_centre(13)));
    EXPECT_NEAR((back - colour::patch_centre(13)).norm(), 0.0, 1e-12);
}

TEST(ColourReference, DebiansChartAndBadFiles)
{
    colour::ChartReference ref;
    std::string error;
    ASSERT_TRUE(colour::load_reference(colour::kDefaultReference, ref, error)) << error;
    EXPECT_NEAR(ref.lab[0][0], 37.99, 1e-9);
    EXPECT_NEAR(ref.lab[0][1], 13.56, 1e-9);
    EXPECT_NEAR(ref.lab[18][0], 96.54, 1e-9);
    EXPECT_NEAR(ref.lab[23][0], 20.46, 1e-9);

    std::string head = "CGATS.17\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\n"
                       "END_DATA_FORMAT\n";
    auto rows = [](int n, const char *first) {
        std::string s = "NUMBER_OF_SETS " + std::to_string(n) + "\nBEGIN_DATA\n";
        for (int i = 0; i < n; ++i) {
            s += (i == 0 ? std::string(first) : colour::patch_name(i)) + " 50 0 0\n";
        }
        return s + "END_DATA\n";
    };
    struct Case {
        const char *name, *text, *error;
    };
    std::string good = head + rows(24, "A01");
    std::string dup = head + rows(24, "A02");
    std::string few = head + rows(23, "A01");
    std::string alien = head + rows(24, "Z99");
    std::string nolab = "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R\nEND_DATA_FORMAT\n"
                        "NUMBER_OF_SETS 1\nBEGIN_DATA\nA01 1\nEND_DATA\n";
    const Case cases[] = {
        {"good", good.c_str(), nullptr},
        {"dup", dup.c_str(), "sample \"A02\" given twice"},
        {"few", few.c_str(), "23 sets, expected 24"},
        {"alien", alien.c_str(), "\"Z99\" is not one of A01 to D06"},
        {"nolab", nolab.c_str(), "neither LAB_L"},
        {"garbage", "\x01\x02 not cgats", "not a CGATS file"},
    };
    std::string dir = ::testing::TempDir();
    for (const Case &c : cases) {
        std::string path = dir + "/ref_" + c.name + ".cie";
        std::ofstream(path) << c.text;
        bool ok = colour::load_reference(path, ref, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.name << ": " << error;
        if (c.error != nullptr) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
        std::remove(path.c_str());
    }
    EXPECT_FALSE(colour::load_reference(dir, ref, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(ColourMaths, WhitesAndAdaptation)
{
    Vec3 w;
    // Blackbody below 4000 K: the Planckian locus at 2856 K (today's c2;
    // illuminant A's 0.4476, 0.4074 took the older one) is x 0.4471, y 0.4075.
    ASSERT_TRUE(colour::white_from_temp(2856, w));
    EXPECT_NEAR(w[0] / w.sum(), 0.4471, 3e-4);
    EXPECT_NEAR(w[1] / w.sum(), 0.4075, 3e-4);
    // Daylight from 4000 K on, as Little CMS gives it.
    ASSERT_TRUE(colour::white_from_temp(5232, w));
    EXPECT_NEAR(w[0] / w.sum(), 0.3393, 1e-4);
    EXPECT_NEAR(w[1] / w.sum(), 0.3534, 1e-4);
    EXPECT_FALSE(colour::white_from_temp(1000, w));
    EXPECT_FALSE(colour::white_from_temp(30000, w));
    // sRGB keeps D65 white; Bradford takes one white to the other.
    EXPECT_NEAR((colour::xyz_to_srgb() * colour::d65_white() - Vec3(1, 1, 1)).norm(), 0.0, 1e-12);
    ASSERT_TRUE(colour::white_from_temp(3213, w));
    EXPECT_NEAR((colour::bradford(w, colour::d65_white()) * w - colour::d65_white()).norm(), 0.0, 1e-9);
    Vec3 lab(52.0, -14.0, 30.0);
    EXPECT_NEAR((colour::xyz_to_lab(colour::lab_to_xyz(lab, w), w) - lab).norm(), 0.0, 1e-9);
}

TEST(ColourModel, ShippedPointExactAndOracleConsistent)
{
    colour::WbGains g;
    ASSERT_TRUE(colour::ideal_gains(colour::kModelTemp, g));
    EXPECT_NEAR(g.r, 441.0 / 256, 1e-9);
    EXPECT_NEAR(g.b, 404.0 / 256, 1e-9);
    Mat3 ccm;
    ASSERT_TRUE(colour::ideal_matrix(colour::kModelTemp, ccm));
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ccm(r, k) * 256, colour::kModelMatrix256[r][k], 1e-6);
        }
    }
    colour::ChartReference ref;
    std::string error;
    ASSERT_TRUE(colour::load_reference(colour::kDefaultReference, ref, error)) << error;
    for (double t : {2570.0, 3213.0, 5232.0, 7783.0}) {
        ASSERT_TRUE(colour::ideal_gains(t, g));
        ASSERT_TRUE(colour::ideal_matrix(t, ccm));
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(ccm.row(r).sum(), 1.0, 1e-9) << t;
        }
        // The round trip the calibration must make: each patch under the
        // illuminant, white-balanced and through the matrix, is its D65
        // reference in sRGB (up to the exposure, here the white's green).
        Vec3 w, cw;
        ASSERT_TRUE(colour::white_from_temp(t, w));
        ASSERT_TRUE(colour::camera_white(t, cw));
        for (int i = 0; i < colour::kPatchCount; ++i) {
            Vec3 cam = colour::patch_camera(ref, i, w);
            Vec3 balanced(cam[0] * g.r, cam[1], cam[2] * g.b);
            Vec3 srgb = ccm * balanced / cw[1];
            Vec3 want = colour::xyz_to_srgb() * colour::patch_reference_xyz(ref, i);
            EXPECT_NEAR((srgb - want).norm(), 0.0, 1e-9) << t << " " << colour::patch_name(i);
        }
    }
    EXPECT_FALSE(colour::ideal_gains(500, g));
}

// Whites against the CIE's tabulated values, the chart against Debian's
// measured reference, and the .sp reader's refusals.
TEST(ColourSpectral, WhitesChartAndFiles)
{
    struct White {
        const char *what;
        colour::Spectrum s;
        Vec3 want; // the CIE's tabulated white, Y = 1
    };
    colour::Spectrum d65{}, equal{};
    ASSERT_TRUE(colour::daylight(6504, d65));
    equal.fill(1.0);
    colour::Spectrum f1{};
    std::string error;
    ASSERT_TRUE(colour::read_spectrum("/usr/share/color/argyll/ref/F1.sp", f1, error)) << error;
    for (const White &w : {White{"D65", d65, {0.95047, 1.0, 1.08883}},
                           White{"A (2856 K blackbody)", colour::blackbody(2856), {1.09850, 1.0, 0.35585}},
                           White{"equal energy", equal, {1.0, 1.0, 1.0}},
                           White{"F1", f1, colour::xy_to_xyz(0.3131, 0.3371)}}) {
        Vec3 got = colour::spectrum_xyz(colour::unit_white(w.s));
        EXPECT_LT((got - w.want).cwiseAbs().maxCoeff(), 2.5e-3) << w.what << ": " << got.transpose();
    }
    // A perfect white under a light is the light's white; a grey of
    // reflectance 0.4 is 0.4 of it.
    colour::Light l;
    ASSERT_TRUE(colour::light_from_arg("F8", l, error)) << error;
    colour::Spectrum grey{};
    grey.fill(0.4);
    EXPECT_NEAR(colour::spectrum_xyz(l.spd)[1], 1.0, 1e-12);
    EXPECT_LT((colour::spectrum_xyz(colour::times(l.spd, grey)) - 0.4 * l.white).norm(), 1e-12);
    EXPECT_NEAR(l.kelvin, 5000, 60); // F8 is the CIE's D50 simulator

    // The measured reflectances under D50 give the chart's measured
    // reference within the spread of charts.
    colour::ChartReference ref;
    ASSERT_TRUE(colour::load_reference(colour::kDefaultReference, ref, error)) << error;
    const colour::Camera camera = colour::Camera::spectral();
    const colour::ChartReference &mine = camera.chart();
    for (int p = 0; p < colour::kPatchCount; ++p) {
        EXPECT_LT(colour::delta_e2000(mine.lab[static_cast<size_t>(p)], ref.lab[static_cast<size_t>(p)]), 2.0)
            << colour::patch_name(p);
    }

    struct Bad {
        const char *name, *text, *error;
    };
    const std::string dir = ::testing::TempDir();
    for (const Bad &b : {
             Bad{"nospec.sp",
                 "SPECT\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nX\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\n"
                 "BEGIN_DATA\n1\nEND_DATA\n",
                 "no spectrum: expected SPEC_<nm> fields"},
             Bad{"negative.sp",
                 "SPECT\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSPEC_500 SPEC_510\nEND_DATA_FORMAT\n"
                 "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 -1\nEND_DATA\n",
                 "SPEC_510: expected a number of at least 0"},
             Bad{"dark.sp",
                 "SPECT\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSPEC_500 SPEC_510\nEND_DATA_FORMAT\n"
                 "NUMBER_OF_SETS 1\nBEGIN_DATA\n0 0\nEND_DATA\n",
                 "the spectrum is 0 everywhere"},
             Bad{"far.sp",
                 "SPECT\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSPEC_900 SPEC_910\nEND_DATA_FORMAT\n"
                 "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 1\nEND_DATA\n",
                 "field SPEC_900: expected SPEC_<nm>, 300 to 830 nm"},
         }) {
        std::string path = dir + b.name;
        std::ofstream(path) << b.text;
        colour::Spectrum s{};
        EXPECT_FALSE(colour::read_spectrum(path, s, error)) << b.name;
        EXPECT_EQ(error, path + ": " + b.error);
        std::remove(path.c_str());
    }
    EXPECT_FALSE(colour::light_from_arg("../etc/passwd", l, error));
}

// The oracle: exact for the matrix model (its ideal matrix, no residual);
// for the spectral model the best 3x3 leaves a real sensor's residual.
TEST(ColourCamera, OracleOfBothModels)
{
    colour::ChartReference ref;
    std::string error;
    ASSERT_TRUE(colour::load_reference(colour::kDefaultReference, ref, error)) << error;
    colour::Light l;
    ASSERT_TRUE(colour::light_from_temp(3213, l, error));
    colour::Oracle m = colour::oracle(colour::Camera::matrix(ref), l);
    Mat3 ideal;
    colour::WbGains g;
    ASSERT_TRUE(colour::ideal_matrix(3213, ideal) && colour::ideal_gains(3213, g));
    EXPECT_LT((m.matrix - ideal).cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_NEAR(m.gains.r, g.r, 1e-12);
    EXPECT_LT(m.maxDeltaE, 1e-6);
    for (const char *light : {"2856", "6500", "F1", "Office"}) {
        ASSERT_TRUE(colour::light_from_arg(light, l, error)) << error;
        colour::Oracle s = colour::oracle(colour::Camera::spectral(), l);
        EXPECT_GT(s.meanDeltaE, 0.3) << light;
        EXPECT_LT(s.meanDeltaE, 3.0) << light;
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(s.matrix.row(r).sum(), 1.0, 1e-9) << light;
        }
    }
}

} // namespace
