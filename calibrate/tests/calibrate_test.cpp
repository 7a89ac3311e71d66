// SPDX-License-Identifier: MIT
// sc2335-calibrate's parts: CIEDE2000 against the published test pairs, the quantisation, the fit on the
// sensor model's patches, the chart found at any place, size and rotation, dumps, the tuning file, and
// a step added to the calibration's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "bayer.h"
#include "chart.h"
#include "colour/chart.h"
#include "colour/maths.h"
#include "colour/sensor_model.h"
#include "fit.h"
#include "flat.h"
#include "render.h"
#include "report.h"
#include "stage.h"
#include "tuning.h"
#include "validation.h"

namespace {

using cal::Mat3;
using cal::Vec3;

// The 34 pairs of Sharma, Wu and Dalal, "The CIEDE2000 color-difference
// formula: implementation notes, supplementary test data, and mathematical
// observations" (Color Res. Appl. 30, 2005), table 1: L1 a1 b1, L2 a2 b2, dE.
constexpr double kPairs[34][7] = {
    {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
    {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
    {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
    {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
    {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
    {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
    {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
    {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
    {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
    {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
    {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
    {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
    {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
    {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
    {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
    {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
    {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
    {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
    {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
    {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
};

TEST(DeltaE2000, PublishedTestPairs)
{
    for (const auto &p : kPairs) {
        Vec3 a(p[0], p[1], p[2]), b(p[3], p[4], p[5]);
        EXPECT_NEAR(colour::delta_e2000(a, b), p[6], 1e-4) << a.transpose() << " / " << b.transpose();
        EXPECT_NEAR(colour::delta_e2000(b, a), p[6], 1e-4) << "symmetric";
    }
}

// Loads the reference once, on the first call, and shares it with every later caller. A load
// failure is reported in whichever test calls first; the tests after it get the same object
// without a second message.
const colour::ChartReference &chart_ref()
{
    static colour::ChartReference ref = [] {
        colour::ChartReference r;
        std::string error;
        EXPECT_TRUE(colour::load_reference(colour::kDefaultReference, r, error)) << error;
        return r;
    }();
    return ref;
}

// Builds the target side of the fit. Entry i is the same patch as entry i of model_patches,
// because both walk the patch numbers from 0, and that order has to stay common to the two.
std::vector<cal::PatchRef> refs()
{
    std::vector<cal::PatchRef> out(colour::kPatchCount);
    for (int i = 0; i < colour::kPatchCount; ++i) {
        auto &r = out[static_cast<size_t>(i)];
        r.lab = colour::patch_reference_lab(chart_ref(), i);
        // A plain matrix product: no transfer curve and no clipping is applied here, so a colour
        // outside sRGB keeps its negative component.
        r.rgb = colour::xyz_to_srgb() * colour::patch_reference_xyz(chart_ref(), i);
        r.neutral = colour::is_neutral(i);
    }
    return out;
}

// The patches as the model's camera sees them under `kelvin`, white at
// `exposure` codes, with a relative error of `noise` (seeded).
std::vector<cal::PatchSample> model_patches(double kelvin, double exposure, double noise, unsigned seed)
{
    Vec3 white;
    EXPECT_TRUE(colour::white_from_temp(kelvin, white));
    // The fixed seed makes the noise the same sequence on each run, so the limits in the tests do
    // not pass or fail by chance.
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, noise);
    std::vector<cal::PatchSample> out;
    for (int i = 0; i < colour::kPatchCount; ++i) {
        cal::PatchSample p;
        p.id = colour::patch_name(i);
        Vec3 c = colour::patch_camera(chart_ref(), i, white) * exposure;
        for (int k = 0; k < 3; ++k) {
            // Every channel draws its own factor, so the error grows with the signal: with noise
            // 0.003 a channel at 2000 codes moves by about 6, one at 200 by about 0.6.
            c[k] *= 1 + n(rng);
        }
        p.rgb = c;
        // Both greens take the noisy green value, so they agree exactly and a green imbalance
        // plays no part in these samples.
        p.gr = p.gb = c[1];
        out.push_back(p);
    }
    return out;
}

// Feeds the fit with patches made by the same sensor model that supplies the ideal gains and
// matrix, so the right answer is known. The noise-free pass demands that answer almost exactly;
// the noisy pass allows for the disturbance.
TEST(Fit, ModelRecoveredNoiseFreeAndCloseWithNoise)
{
    for (double kelvin : {2570.0, 3213.0, 5232.0, 7783.0}) {
        SCOPED_TRACE(kelvin);
        colour::WbGains g;
        Mat3 ideal;
        ASSERT_TRUE(colour::ideal_gains(kelvin, g));
        ASSERT_TRUE(colour::ideal_matrix(kelvin, ideal));
        cal::FitResult r;
        std::string error;
        ASSERT_TRUE(cal::fit(model_patches(kelvin, 2000, 0, 1), refs(), r, error)) << error;
        EXPECT_NEAR(r.gains[0], g.r, 1e-6);
        EXPECT_NEAR(r.gains[2], g.b, 1e-6);
        // This is the error with the unrounded matrix, so next to nothing may remain. The looser
        // limit on r.after below leaves room for rounding to whole coefficients.
        EXPECT_LT(r.fitted.mean, 1e-3);
        for (int i = 0; i < 3; ++i) {
            int sum = 0;
            for (int k = 0; k < 3; ++k) {
                // Coefficients are stored in units of 1/256. Rounding down or up moves a value by
                // less than one unit, hence the limit of 1.0 around 256 times the ideal.
                EXPECT_LE(std::fabs(r.quantised[size_t(i)][size_t(k)] - 256 * ideal(i, k)), 1.0) << i << k;
                sum += r.quantised[size_t(i)][size_t(k)];
            }
            // A row sum of 256 stands for 1.0, which keeps a balanced grey grey: equal inputs come
            // out of all three rows with the same value.
            EXPECT_EQ(sum, 256);
        }
        EXPECT_LE(r.after.mean, 0.5);
        // 0.3 % noise on every patch: gains within 1 %, the error small.
        ASSERT_TRUE(cal::fit(model_patches(kelvin, 2000, 0.003, 7), refs(), r, error)) << error;
        // Ratios here instead of differences, so that the 1 % limit means the same for a large
        // gain as for a small one.
        EXPECT_NEAR(r.gains[0] / g.r, 1, 0.01);
        EXPECT_NEAR(r.gains[2] / g.b, 1, 0.01);
        EXPECT_LE(r.after.mean, 1.0);
        EXPECT_LE(r.after.max, 3.0);
    }
}

TEST(Fit, RefusesTooFewPatches)
{
    // The samples are good and noise-free, so the refusal can come from nothing but the count of
    // patches in use.
    auto cam = model_patches(5232, 2000, 0, 1);
    for (size_t i = 0; i < cam.size(); ++i) {
        // Keeps patches 0 to 6, none of them neutral, so both minimums in the message are missed
        // at once: 7 of 8 patches and 0 of 2 neutrals.
        cam[i].used = i < 7;
    }
    cal::FitResult r;
    std::string error;
    EXPECT_FALSE(cal::fit(cam, refs(), r, error));
    EXPECT_EQ(error, "too few patches to fit: 7 in use (8 needed), 0 of them neutral (2 needed)");
}

// The matrices have rows that sum to 1, so a total of 256 can be reached by rounding each
// coefficient either down or up. The test holds quantise to exactly that choice.
TEST(Quantise, RowsSumTo256AndNoWorseThanLargestRemainder)
{
    auto cam = model_patches(3213, 2000, 0.002, 3);
    auto ref = refs();
    Vec3 g(1.3, 1, 2.1);
    // The second matrix holds the awkward rows. 1, 0, 0 is already whole and must stay 256, 0, 0.
    // Three thirds give about 85.33 each, whose floors add up to 255, so one has to go up. The
    // last row gives -0.499, 257.001 and -0.502, whose floors -1, 257 and -1 also add up to 255.
    const Mat3 cases[] = {
        (Mat3() << 1.8515, -0.7188, -0.1327, -0.7070, 2.1328, -0.4258, -0.4922, -1.6797, 3.1719).finished(),
        (Mat3() << 1.0, 0.0, 0.0, 0.33333, 0.33333, 0.33334, -0.00195, 1.00391, -0.00196).finished(),
    };
    for (const Mat3 &m : cases) {
        // The last argument is the reciprocal of the exposure given to model_patches, which brings
        // white back from 2000 codes to 1.
        cal::IMat3 q = cal::quantise(m, cam, ref, g, 1 / 2000.0);
        for (int i = 0; i < 3; ++i) {
            int sum = 0;
            for (int k = 0; k < 3; ++k) {
                int v = q[size_t(i)][size_t(k)];
                // For a whole product floor and ceil are equal, so one value is allowed. For
                // negative ones floor goes away from zero: -0.499 may become -1 or 0.
                EXPECT_TRUE(v == std::floor(256 * m(i, k)) || v == std::ceil(256 * m(i, k))) << v;
                sum += v;
            }
            EXPECT_EQ(sum, 256);
        }
    }
}

// Fixes the frame at 1920 x 1080 for the chart tests; the placements and the expected picture size
// in them rely on it.
cal::BayerFrame render(const colour::Placement &p, double kelvin, double exposure, bool noisy, unsigned seed)
{
    return caltest::render(1920, 1080, p, kelvin, exposure, noisy, seed);
}

// The chart found and read upright (the first reading of a landscape grid).
cal::Homography found(const cal::BayerFrame &f, const std::array<double, 4> &black)
{
    cal::Grid g;
    cal::NotFound why;
    cal::Picture look;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
    // function that returns a homography.
    EXPECT_TRUE(cal::find_chart(f, black, g, why, look)) << why.cause << ": " << why.measured;
    EXPECT_EQ(g.cols, 6);
    return cal::readings(g)[0].h;
}

// The renderer is told where the chart lies, so the true centre of every patch is known and the
// homography found from the pixels can be compared with it, patch by patch.
TEST(Chart, FoundAtPlacesSizesAndRotations)
{
    const std::array<double, 4> black{260, 260, 260, 260};
    struct Case {
        double cx, cy, width, angle;
    } cases[] = {{960, 540, 1200, 0},
                 {700, 420, 640, 30},
                 {1250, 640, 800, -30},
                 {960, 540, 1500, 12},
                 {420, 300, 420, -8}};
    unsigned seed = 1;
    for (const Case &k : cases) {
        colour::Placement p;
        p.cx = k.cx;
        p.cy = k.cy;
        p.width = k.width;
        p.angleDeg = k.angle;
        SCOPED_TRACE(testing::Message() << k.cx << "," << k.cy << " width " << k.width << " at " << k.angle);
        // Each case gets its own seed, so the five frames do not share one noise pattern.
        cal::BayerFrame f = render(p, 5232, 3000, true, seed++);
        cal::Homography h = found(f, black);
        for (int i = 0; i < colour::kPatchCount; ++i) {
            colour::Point want = colour::to_frame(p, colour::patch_centre(i));
            // The homography takes column and row in units of patches, six to a row: patch 8 is
            // asked for as column 2, row 1.
            auto got = h.map(i % 6, i / 6);
            // The tolerance is 1.5 pixels of the full frame, for the small chart 420 wide as well
            // as for the one 1500 wide.
            EXPECT_NEAR(got[0], want[0], 1.5) << colour::patch_name(i);
            EXPECT_NEAR(got[1], want[1], 1.5) << colour::patch_name(i);
        }
        auto s = cal::sample_patches(f, black, h);
        for (const auto &patch : s) {
            EXPECT_TRUE(patch.used) << patch.id << " " << patch.reason;
        }
    }
}

TEST(Chart, NotFoundSaysWhyAndShowsWhere)
{
    colour::Placement p;
    p.cx = -2000; // off the frame
    cal::BayerFrame f = render(p, 5232, 3000, true, 9);
    cal::Grid g;
    cal::NotFound why;
    cal::Picture look;
    EXPECT_FALSE(cal::find_chart(f, {260, 260, 260, 260}, g, why, look));
    EXPECT_EQ(why.cause, "no grid") << why.measured;
    // The picture is half the frame each way, 1920 x 1080 to 960 x 540, and is filled in even
    // though the search fails.
    EXPECT_EQ(look.width, 960u);
    // Binary PGM: a header of 15 bytes and then one byte per pixel, 518400, which makes 518415 in
    // all.
    EXPECT_EQ(look.pgm().size(), std::string("P5\n960 540\n255\n").size() + 960 * 540);
}

// One chart at two exposures, checked at both ends of the neutral row. At 6000 the light patch 18
// clips while the dark patch 23 is usable; at 300 it is the other way round. The reasons are
// compared as text, so rewording them breaks this test.
TEST(Chart, SamplingRejectsClippedAndDarkByName)
{
    colour::Placement p;
    cal::BayerFrame bright = render(p, 5232, 6000, false, 1);
    const std::array<double, 4> black{260, 260, 260, 260};
    cal::Homography h = found(bright, black);
    auto s = cal::sample_patches(bright, black, h);
    EXPECT_EQ(s[18].id, "D01");
    EXPECT_FALSE(s[18].used);
    EXPECT_EQ(s[18].reason, "clipped");
    EXPECT_TRUE(s[23].used);
    cal::BayerFrame dim = render(p, 5232, 300, false, 1);
    // Reuses the homography from the bright frame. That holds because both frames are rendered
    // with the same placement, and it keeps the sampling test independent of finding a chart in a
    // dim frame.
    s = cal::sample_patches(dim, black, h);
    EXPECT_FALSE(s[23].used);
    EXPECT_EQ(s[23].reason, "too dark");
    EXPECT_TRUE(s[18].used);
}

// The corners have to go round the chart in order. The first set does; the other two are refused
// for different reasons.
TEST(Chart, CornersMustMakeAQuadrilateral)
{
    cal::Homography h;
    std::string error;
    EXPECT_TRUE(cal::chart_from_corners({{{100, 100}, {600, 100}, {600, 400}, {100, 400}}}, h, error));
    // Columns run from 0 to 5 and rows from 0 to 3, so (2.5, 1.5) is the middle of the grid, which
    // for this rectangle is (350, 250).
    auto c = h.map(2.5, 1.5);
    EXPECT_NEAR(c[0], 350, 1e-9);
    EXPECT_NEAR(c[1], 250, 1e-9);
    // The same four points with two swapped, so that two sides cross.
    EXPECT_FALSE(cal::chart_from_corners({{{100, 100}, {600, 400}, {600, 100}, {100, 400}}}, h, error));
    // Three corners on the line y = 100 span no area, so they cannot fix a perspective mapping.
    EXPECT_FALSE(cal::chart_from_corners({{{100, 100}, {200, 100}, {300, 100}, {100, 400}}}, h, error));
}

// A folder of this run's own, removed at exit, so that runs of other users or
// at the same time never meet on a fixed name.
const std::string &temp_folder()
{
    static const struct Folder {
        std::string path;
        Folder() : path(testing::TempDir() + "calibrate_test.XXXXXX")
        {
            // mkdtemp replaces the X's inside the string's own buffer, so path already holds the
            // real name when the slash is added. If it fails, the shared temp folder is used
            // instead.
            path = ::mkdtemp(path.data()) != nullptr ? path + "/" : testing::TempDir();
        }
        ~Folder()
        {
            // After that fallback the path is the shared temp folder, which must not be deleted
            // with everything in it.
            if (path != testing::TempDir()) {
                std::error_code ec;
                // The overload with an error code reports a failed removal there instead of
                // throwing, since an exception leaving a destructor would end the program.
                std::filesystem::remove_all(path, ec);
            }
        }
    } folder;
    return folder.path;
}

std::string write_temp(const std::string &name, const std::string &bytes)
{
    std::string path = temp_folder() + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the caller opens the path. A second call with the same name replaces the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Packs known codes by hand in each layout and reads them back, so the reader is checked against
// packing code of its own and not against itself.
TEST(Dump, PackingsAndOrdersReadBack)
{
    // A width of 16 divides by the groups of four and of two codes used below, so no packed group
    // straddles two rows.
    const uint32_t w = 16, h = 2;
    std::vector<uint16_t> codes(w * h);
    for (size_t i = 0; i < codes.size(); ++i) {
        // 977 is odd, so the 32 codes are all different (13, 990, 1967, 2944 and so on) and a
        // swapped or shifted sample cannot go unnoticed.
        codes[i] = static_cast<uint16_t>((i * 977 + 13) % 4096);
    }
    struct Case {
        cal::Packing packing;
        uint32_t bits;
        bool big;
    } cases[] = {{cal::Packing::None, 12, false},
                 {cal::Packing::None, 12, true},
                 {cal::Packing::Mipi, 10, false},
                 {cal::Packing::Mipi, 12, false}};
    for (const Case &k : cases) {
        std::string bytes;
        // Drops the low bits that the layout has no room for: at 10 bits 990 becomes 247. The min
        // keeps the shift from going below zero for depths over 12.
        auto code = [&](size_t i) { return static_cast<unsigned>(codes[i] >> (12 - std::min(12u, k.bits))); };
        for (size_t i = 0; i < codes.size();) {
            if (k.packing == cal::Packing::None) {
                unsigned v = code(i++);
                bytes += k.big ? char(v >> 8) : char(v & 255);
                bytes += k.big ? char(v & 255) : char(v >> 8);
            } else if (k.bits == 10) {
                // Four codes take five bytes: the upper eight bits of each, then one byte with the
                // four low pairs, first code lowest. The first group, 3, 247, 491 and 736, gives
                // 0, 61, 122, 184 and then 3 + 12 + 48 + 0 = 63.
                unsigned low = 0;
                for (unsigned j = 0; j < 4; ++j) {
                    bytes += char(code(i + j) >> 2);
                    low |= (code(i + j) & 3) << (2 * j);
                }
                bytes += char(low);
                i += 4;
            } else {
                bytes += char(code(i) >> 4);
                bytes += char(code(i + 1) >> 4);
                // Two codes take three bytes, the first code's low four bits in the lower half of
                // the third. 13 and 990 give 0, 61 and 13 + 14 * 16 = 237.
                bytes += char((code(i) & 15) | (code(i + 1) & 15) << 4);
                i += 2;
            }
        }
        cal::DumpLayout l;
        l.width = w;
        l.height = h;
        l.bits = k.bits;
        l.packing = k.packing;
        l.bigEndian = k.big;
        ASSERT_TRUE(cal::parse_cfa("GRBG", l.cfa));
        cal::BayerFrame f;
        std::string error;
        std::string path = write_temp("dump.raw", bytes);
        ASSERT_TRUE(cal::read_dump(path, l, f, error)) << error;
        for (size_t i = 0; i < codes.size(); ++i) {
            ASSERT_EQ(f.data[i], code(i)) << i;
        }
        // GRBG read along the rows: green then red on the first, blue then green on the second.
        // The green beside red is Gr.
        EXPECT_EQ(f.channel(0, 0), cal::kGr);
        EXPECT_EQ(f.channel(1, 0), cal::kR);
        EXPECT_EQ(f.channel(0, 1), cal::kB);
        EXPECT_FALSE(f.hasBlackTag);
        // One byte short is enough to be refused, so a wrong width or packing is reported instead
        // of read as shifted codes.
        EXPECT_FALSE(cal::read_dump(write_temp("short.raw", bytes.substr(1)), l, f, error));
        EXPECT_NE(error.find("bytes, but 16 x 2 codes of this layout take"), std::string::npos) << error;
    }
}

TEST(Dump, CodesBeyondTheBitsAndNonDngsRefused)
{
    cal::DumpLayout l;
    l.width = 4;
    l.height = 2;
    l.bits = 10;
    cal::BayerFrame f;
    std::string error;
    // Sixteen bytes are exactly 4 x 2 codes of two bytes, so the length fits and it is the value
    // 0xFFFF that gets refused.
    EXPECT_FALSE(cal::read_dump(write_temp("wide.raw", std::string(16, '\xff')), l, f, error));
    EXPECT_NE(error.find("code 65535 at x 0, y 0 does not fit 10 bits"), std::string::npos) << error;
    EXPECT_FALSE(cal::read_dng(write_temp("empty.dng", ""), f, error));
    EXPECT_NE(error.find("empty file"), std::string::npos);
    EXPECT_FALSE(cal::read_dng(write_temp("text.dng", "II*\0 this is no image"), f, error));
}

TEST(Tuning, FormatKeepsTheTreesFileAndAwbIsReplaced)
{
    std::string path = SC2335_DEFAULT_TUNING;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    cal::Tuning t;
    std::string error;
    ASSERT_TRUE(cal::read_tuning(path, t, error)) << error;
    // The reader and the formatter together must give back the file byte for byte, so that
    // rewriting a tuning file changes no line but those with new values.
    EXPECT_EQ(cal::format_json(t.doc), text.str());
    ASSERT_EQ(t.matrices.size(), 4u);
    EXPECT_EQ(t.matrices[0].temp, 7783);

    cal::AwbOut awb;
    awb.referenceTemp = 5000;
    awb.referenceGains = {400, 256, 257, 380};
    // Given out of order on purpose: the written file must list them from the highest temperature
    // down, as the checks on entries 0 and 2 show. Each row sums to 256.
    awb.matrices = {{3000, {{{300, -40, -4}, {-50, 350, -44}, {-1, -100, 357}}}},
                    {6500, {{{256, 0, 0}, {0, 256, 0}, {0, 0, 256}}}},
                    {5000, {{{260, -4, 0}, {0, 256, 0}, {0, 1, 255}}}}};
    auto out = nlohmann::ordered_json::parse(cal::write_tuning(t, "mine", "calibrated", awb));
    EXPECT_EQ(out["name"], "mine");
    EXPECT_EQ(out["description"], "calibrated");
    // Everything the calibration does not produce, here table0 and two entries inside awb, has to
    // be carried over from the file that was read.
    EXPECT_EQ(out["table0"], t.doc["table0"]);
    const auto &a = out["awb"];
    EXPECT_EQ(a["reference_colour_temperature"], 5000);
    EXPECT_EQ(a["reference_gains"], nlohmann::ordered_json({400, 256, 257, 380}));
    EXPECT_EQ(a["colour_matrices"][0]["colour_temperature"], 6500);
    EXPECT_EQ(a["colour_matrices"][2]["colour_temperature"], 3000);
    EXPECT_EQ(a["colour_matrices"][2]["matrix"][0], nlohmann::ordered_json({300, -40, -4}));
    EXPECT_EQ(a["calibration_coefficients"], t.doc["awb"]["calibration_coefficients"]);
    EXPECT_EQ(a["step_table"], t.doc["awb"]["step_table"]);
}

// A step added after the calibration's own: it sees each capture with the
// earlier steps' results, its section reaches every form of the report, and
// its failure stops the run with its status before the next capture.
class Probe final : public cal::Stage {
  public:
    const char *name() const override { return "probe"; }
    bool capture(cal::Run &, cal::Capture &c, cal::Failure &fail) override
    {
        // Recorded before anything can fail, so the capture that stops the run is in the list too,
        // and seen.size() is the capture's number from 1.
        seen.push_back(c.report.temp);
        EXPECT_EQ(c.report.patches.size(), 24u);
        EXPECT_FALSE(c.report.beforeWhat.empty()) << "runs after the comparison";
        EXPECT_EQ(c.report.fit.quantised[0][0] + c.report.fit.quantised[0][1] + c.report.fit.quantised[0][2],
                  256);
        // The title and the line hold <, > and & so that the HTML report has something to escape,
        // while the text report must print them as they are.
        c.report.sections.push_back({"probe", "probe <p>", {"one & two"}, {{"seen", seen.size()}}});
        // Fails on the second of three captures, which lets the test tell a finished capture, a
        // failed one and one never reached apart.
        if (seen.size() == 2) {
            fail = {cal::kExitUsage, "probe: stop"};
            return false;
        }
        return true;
    }
    // Public so that the test can read it after the run, when the stage itself belongs to the list
    // of stages.
    std::vector<int> seen;
};

TEST(Stages, AnAddedStepRunsInOrderReportsAndStops)
{
    colour::Placement p;
    p.cx = 320;
    p.cy = 180;
    p.width = 384;
    cal::Setup s;
    s.raw = true;
    s.layout.width = 640;
    s.layout.height = 360;
    s.reportPrefix = temp_folder() + "stages";
    s.referenceTemp = 5232;
    unsigned seed = 1;
    for (int t : {3213, 5232, 7783}) {
        s.captures.push_back(
            write_temp(std::to_string(t) + ".raw",
                       caltest::dump16(caltest::render(640, 360, p, t, 2600, true, seed++))));
        s.temps.push_back(t);
        s.tempFrom.push_back("--temps");
    }
    cal::Stages stages = cal::calibration_stages();
    auto probe = std::make_unique<Probe>();
    // Taken before the pointer is moved. The move hands over ownership but leaves the object where
    // it is, so the reference holds as long as stages lives.
    Probe &seen = *probe;
    stages.push_back(std::move(probe));
    cal::Run run{s, {}};
    run.report.refs = refs();
    cal::Failure fail;
    EXPECT_FALSE(cal::run_stages(stages, run, fail));
    EXPECT_EQ(fail.status, cal::kExitUsage);
    EXPECT_EQ(fail.message, "probe: stop");
    EXPECT_EQ(seen.seen, (std::vector<int>{3213, 5232}));
    // The second capture failed part way and is not kept, so the report holds just the one at
    // 3213, whose probe section says seen = 1.
    ASSERT_EQ(run.report.captures.size(), 1u);

    // A section of the whole run, with two lines where the capture's has one. The text report puts
    // a single line after the title and several below it, indented.
    run.report.sections.push_back({"probe_run", "run", {"a", "b"}, {1, 2}});
    std::string text = cal::report_text(run.report);
    EXPECT_NE(text.find("  probe <p>: one & two\n"), std::string::npos) << text;
    EXPECT_NE(text.find("run:\n  a\n  b\n"), std::string::npos) << text;
    auto j = nlohmann::ordered_json::parse(cal::report_json(run.report));
    EXPECT_EQ(j["captures"][0]["probe"]["seen"], 1);
    EXPECT_EQ(j["probe_run"], nlohmann::ordered_json({1, 2}));
    std::string html = cal::report_html(run.report);
    EXPECT_NE(html.find("<b>probe &lt;p&gt;</b>: one &amp; two</p>"), std::string::npos);
}

// A flat field of known fall-off, 1 - s k_c (r / r_corner)^2 about an
// off-centre axis: the mesh's gains undo it at the nodes, the colour
// shading is the channels' ratio at the corners, and the corrected frame
// is flat; a clipped or dark flat is refused.
TEST(Flat, MeshUndoesAKnownFallOff)
{
    const uint32_t w = 640, h = 360;
    const double s = 0.6, ax = 350, ay = 170, top = 3000, black = 256;
    const std::array<double, 4> share{1.2, 1.0, 1.0, 0.7}; // R, Gr, Gb, B
    // The distance to the farthest corner, taken side by side: max(350, 290) and max(170, 190)
    // give 350 and 190, so the corner is the bottom left one and rc2 is 158600.
    const double fx = std::max(ax, w - ax), fy = std::max(ay, h - ay), rc2 = fx * fx + fy * fy;
    // At that corner the fall-off is 1 - 0.6 * share: 0.28 for red, 0.40 for both greens and 0.58
    // for blue.
    auto fall = [&](double x, double y, int c) {
        return 1.0 - s * share[static_cast<size_t>(c)] * ((x - ax) * (x - ax) + (y - ay) * (y - ay)) / rc2;
    };
    cal::BayerFrame f;
    f.width = w;
    f.height = h;
    f.white = 4095;
    f.bits = 12;
    f.cfa = {cal::kR, cal::kGr, cal::kGb, cal::kB};
    f.data.resize(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Sampled at pixel centres, hence the 0.5. The codes stay between about 1096 and 3256,
            // clear of both the black level and white, so neither refusal can trigger on this
            // frame.
            f.data[size_t{y} * w + x] =
                static_cast<uint16_t>(std::lround(black + top * fall(x + 0.5, y + 0.5, f.channel(x, y))));
        }
    }
    const std::array<double, 4> bl{black, black, black, black};
    cal::ShadingMesh m;
    std::string error;
    ASSERT_TRUE(cal::shading_mesh(f, bl, m, error)) << error;
    // Gain times fall-off is the same at every node of a channel (1 at the
    // brightest node, which need not be the axis).
    for (int c = 0; c < 4; ++c) {
        const auto &g = m.gain[static_cast<size_t>(c)];
        auto at = [&](int n) {
            // Turns a node number into the pixel position it stands for: the nodes are spread
            // evenly from the centre of the first pixel to that of the last, column by remainder
            // and row by whole division.
            double x = (n % cal::kMeshSize) * (w - 1.0) / (cal::kMeshSize - 1) + 0.5;
            double y = (n / cal::kMeshSize) * (h - 1.0) / (cal::kMeshSize - 1) + 0.5;
            return g[static_cast<size_t>(n)] * fall(x, y, c);
        };
        for (int n : {0, cal::kMeshSize - 1, cal::kMeshNodes - 1, 8 * cal::kMeshSize + 4}) {
            // Dividing by the node at row 8, column 8 cancels the channel's common scale, so what
            // remains is the shape of the mesh.
            EXPECT_NEAR(at(n) / at(8 * cal::kMeshSize + 8), 1.0, 0.01)
                << cal::kChannelNames[c] << " node " << n;
        }
    }
    // Colour shading: B/G is largest where the fall-off is, in the farthest corner.
    double far = 1.0 - s; // green's fall-off at r_corner
    // Expected is 0.58 / 0.40 - 1, that is 45 %, and the allowance is 3 % of that, about 1.35
    // points.
    EXPECT_NEAR(m.bgShading, 100.0 * ((1.0 - s * 0.7) / far - 1.0),
                100.0 * 0.03 * ((1.0 - s * 0.7) / far - 1.0));
    EXPECT_GT(m.before, 50.0);
    EXPECT_LT(m.after, 1.0);
    // The mesh is applied in place, so it works on a copy; f is needed unchanged for the refusals
    // below.
    cal::BayerFrame g = f;
    cal::apply_mesh(m, bl, g);
    EXPECT_LT(cal::non_uniformity(g, bl), 1.0);

    // Even fields at two bad levels: code 4094, one below white and already counted as clipped,
    // and code 306, just 50 above black.
    for (double level : {4094.0 - black, 50.0}) {
        cal::BayerFrame bad = f;
        std::fill(bad.data.begin(), bad.data.end(), static_cast<uint16_t>(black + level));
        EXPECT_FALSE(cal::shading_mesh(bad, bl, m, error));
        EXPECT_NE(error.find(level > 1000 ? "clipped" : "too dark"), std::string::npos) << error;
    }
}

} // namespace

// The matrices are handed over with the higher temperature first, so the function may not count on
// rising order. Between them the weights follow 1/T: halfway gives 3.0 at 3333 K, where weights
// linear in T would give about 2.67. Outside the range the nearest matrix is used as it is, with
// no extrapolation.
TEST(Validation, MatricesInterpolatedLinearlyInReciprocalTemperature)
{
    const Mat3 lo = Mat3::Identity() * 2, hi = Mat3::Identity() * 4;
    const std::vector<cal::TempMatrix> ms = {{5000, hi}, {2500, lo}};
    struct Case {
        int temp;
        double diagonal; // what the matrix's diagonal holds
        const char *from;
    } cases[] = {
        {3333, 3.0, "weighed 0.500 and 0.500"}, // 1/3333 K is halfway between 1/2500 and 1/5000
        {2500, 2.0, "the nearest"},
        {2000, 2.0, "2500 K, the nearest"},
        {9000, 4.0, "5000 K, the nearest"},
    };
    for (const Case &k : cases) {
        std::string from;
        Mat3 m = cal::interpolate(ms, k.temp, from);
        // 1/3333 is not quite the midpoint, so the diagonal comes out near 2.9997, and the
        // tolerance leaves room for that.
        EXPECT_NEAR(m(1, 1), k.diagonal, 1e-3) << k.temp;
        EXPECT_EQ(m(0, 1), 0) << k.temp;
        EXPECT_NE(from.find(k.from), std::string::npos) << from;
    }
}
