// SPDX-License-Identifier: MIT
// The views step: the capture's two thumbnails and its exposure, for the report page.
#include "views.h"

#include <cstdio>

#include "thumbnail.h"

namespace cal {

namespace {

// Renders each capture twice from the same frame, black level, gains and scale, so the two
// pictures differ only by their matrix. The fit and beforeMatrix must be set before it runs.
class Views final : public Stage {
  public:
    const char *name() const override { return "views"; }
    bool capture(Run &, Capture &c, Failure &) override
    {
        CaptureReport &r = c.report;
        r.after = render_thumbnail(c.frame, r.black, r.fit.gains, from_256(r.fit.quantised), r.fit.scale);
        r.beforeView = render_thumbnail(c.frame, r.black, r.fit.gains, r.beforeMatrix, r.fit.scale);
        r.shot = shot_text(c.frame);
        return true;
    }
};

} // namespace

std::unique_ptr<Stage> views_stage() { return std::make_unique<Views>(); }

// An exposure or ISO of zero or less counts as not given and is left out. Exposure is scaled by
// 1000 for milliseconds: 0.01 with ISO 100 reads "exposure 10 ms, ISO 100".
std::string shot_text(const BayerFrame &f)
{
    std::string s;
    char b[80];
    if (f.exposure > 0) {
        std::snprintf(b, sizeof b, "exposure %.3g ms", f.exposure * 1000);
        s += b;
    }
    if (f.iso > 0) {
        std::snprintf(b, sizeof b, "%sISO %.0f", s.empty() ? "" : ", ", f.iso);
        s += b;
    }
    if (!f.description.empty()) {
        s += (s.empty() ? "" : "; ") + f.description;
    }
    return s.empty() ? "not given (a dump carries no exposure)" : s;
}

} // namespace cal
