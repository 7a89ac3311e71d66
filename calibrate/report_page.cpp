// SPDX-License-Identifier: MIT
// The report page's views: SVG thumbnails with the sampled squares, Chart.js bars and plots fed from one JSON
// block, the gates' table.
#include "report.h"

#include <cmath>
#include <cstdio>

#if SC2335_CALIBRATE_CHARTJS
// The array is declared without a size, so its length has to come from g_szCalChartJs. Both names
// sit outside namespace cal, because they must link as global symbols.
extern const unsigned char g_au8CalChartJs[];
extern const size_t g_szCalChartJs;
#endif

namespace cal {

namespace {

using J = nlohmann::ordered_json;

// The format goes straight to snprintf with one double, so it must hold exactly one floating-point
// conversion: num(0.98765, "%.4g") gives "0.9877". Text beyond 31 characters is cut, not written
// past the buffer.
std::string num(double v, const char *f = "%.2f")
{
    char b[32];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// JSON inside a <script> element: '<' only in strings, as \u003c, so that
// nothing ends or bends the element.
std::string script_json(const J &v)
{
    std::string out;
    // The replace handler turns bytes that are not valid UTF-8 into U+FFFD; the default handler
    // would throw and stop the page from being written.
    for (char c : v.dump(-1, ' ', false, J::error_handler_t::replace)) {
        // JSON.parse turns the escape back into '<', so the page's script still sees the original
        // string.
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    }
    return out;
}

// Halves round away from zero: 12.3456 becomes 1234.56, then 1235, then 12.35.
double round2(double v) { return std::round(v * 100) / 100; }

// A patch's a* and b*, rounded.
J ab(const Vec3 &lab) { return {{"x", round2(lab[1])}, {"y", round2(lab[2])}}; }

// Builds parallel arrays with one entry per patch, since the script in run_views pairs labels,
// colours and values by position. The references are read at the patch's own index, so r.refs must
// follow the order of c.patches and be at least as long.
J capture_data(const Report &r, const CaptureReport &c)
{
    J ids = J::array(), before = J::array(), after = J::array(), ref = J::array(), abBefore = J::array(),
      abAfter = J::array(), colours = J::array();
    for (size_t i = 0; i < c.patches.size(); ++i) {
        const PatchSample &p = c.patches[i];
        ids.push_back(p.id);
        colours.push_back(srgb_hex(r.refs[i].rgb));
        ref.push_back(ab(r.refs[i].lab));
        // A rejected patch pushes nulls instead of being skipped, or every later value would slide
        // onto the wrong label. Its reference point and colour are already in, so the reference
        // still shows on the a*b* plot.
        if (!p.used) {
            before.push_back(nullptr);
            after.push_back(nullptr);
            abBefore.push_back(nullptr);
            abAfter.push_back(nullptr);
            continue;
        }
        before.push_back(round2(c.before.each[i]));
        after.push_back(round2(c.fit.after.each[i]));
        // Gains apply per channel, then one scale to all three: (0.2, 0.4, 0.1) with gains (2, 1,
        // 4) and scale 1.5 gives (0.6, 0.6, 0.6). The before matrix works on this balanced colour,
        // while the after point takes the fit's stored corrected value.
        Vec3 balanced = p.rgb.cwiseProduct(c.fit.gains) * c.fit.scale;
        abBefore.push_back(ab(srgb_to_lab(c.beforeMatrix * balanced)));
        abAfter.push_back(ab(srgb_to_lab(c.fit.corrected[i])));
    }
    // Each inner list starts with a string, so the library builds an object, not an array. The
    // script in run_views reads these keys by name, so a renamed key must change there too.
    return {{"temp", c.temp}, {"ids", ids}, {"colours", colours},   {"before", before},
            {"after", after}, {"ref", ref}, {"abBefore", abBefore}, {"abAfter", abAfter}};
}

// The sampled squares on a thumbnail: each patch's square (as the sampling
// takes it) in thumbnail pixels, used ones light, rejected ones red.
std::string squares(const CaptureReport &c, const Thumbnail &t)
{
    std::string s;
    // The homography gives frame pixels, and step is how many of them one thumbnail pixel spans:
    // at step 4, frame x 800 lands at 200.
    const double k = 1.0 / t.step;
    for (size_t i = 0; i < c.patches.size(); ++i) {
        const PatchSample &p = c.patches[i];
        // Patches are stored row by row: with six columns, index 8 is column 2, row 1.
        const double col = static_cast<double>(i % kChartCols), row = static_cast<double>(i / kChartCols);
        std::string pts;
        // The corners run round the square in order, so the polygon's edges do not cross. Each is
        // mapped separately, which lets the outline follow the chart's turn and perspective. The
        // 0.2 is in units of the patch spacing and has to agree with the square the sampling
        // takes.
        for (auto [du, dv] : {std::pair{-0.2, -0.2}, {0.2, -0.2}, {0.2, 0.2}, {-0.2, 0.2}}) {
            auto q = c.chart.map(col + du, row + dv);
            pts += num(q[0] * k, "%.1f") + "," + num(q[1] * k, "%.1f") + " ";
        }
        // The label sits 0.3 above the centre in chart coordinates, just beyond the square's edge
        // at 0.2, so it moves with a turned chart.
        auto centre = c.chart.map(col, row - 0.3);
        s += "<polygon class=\"" + std::string(p.used ? "sq" : "sq rejected") + "\" points=\"" + pts + "\"/>";
        s += "<text x=\"" + num(centre[0] * k, "%.1f") + "\" y=\"" + num(centre[1] * k, "%.1f") + "\">" +
             p.id + "</text>\n";
    }
    return s;
}

// The viewBox is in thumbnail pixels, so picture and squares share coordinates at whatever size
// the page shows them. The caption is inserted as markup, so callers must escape any free text in
// it.
std::string thumbnail(const CaptureReport &c, const Thumbnail &t, const std::string &caption)
{
    if (t.png.empty()) {
        return {};
    }
    std::string w = std::to_string(t.width), h = std::to_string(t.height);
    // SVG paints in document order, so the squares must follow the image to be visible.
    return "<figure class=\"view\"><svg class=\"thumb\" viewBox=\"0 0 " + w + " " + h +
           "\" role=\"img\"><image width=\"" + w + "\" height=\"" + h + "\" href=\"data:image/png;base64," +
           base64(t.png) + "\"/>\n" + squares(c, t) + "</svg><figcaption>" + caption +
           "</figcaption></figure>\n";
}

std::string gate_rows(const std::vector<GateResult> &gates)
{
    std::string s;
    for (const GateResult &g : gates) {
        // The gate's id is the index into kGates, so that table's order must match the ids.
        const GateSpec &k = kGates[g.id];
        // The channels gate has no number to compare, so it shows "fixed" and an empty value cell,
        // leaving its detail to tell the result.
        std::string limit = g.id == kGateChannels
                                ? "fixed"
                                : std::string(k.atLeast ? "&ge; " : "&le; ") + num(g.limit, "%.4g");
        // g.limit is the limit in force and k.limit the table's default; a moved gate shows both.
        if (g.moved) {
            limit += " <span class=\"moved\">(moved from " + num(k.limit, "%.4g") + " with --gate)</span>";
        }
        s += "<tr data-gate=\"" + std::string(k.name) + "\"><th>" + k.name + "</th><td>" +
             (g.id == kGateChannels ? "" : num(g.value, "%.4g")) + "</td><td>" + limit +
             "</td><td class=\"what\">" + html_escape(g.detail) + "</td></tr>\n";
    }
    return s;
}

std::string gates_table(const std::vector<GateResult> &gates)
{
    return "<table class=\"gates\"><caption>Gates passed: measured against the limit</caption>\n"
           "<tr><th>gate</th><th>value</th><th>limit</th><th class=\"what\">measured</th></tr>\n" +
           gate_rows(gates) + "</table>\n";
}

std::string signal_table(const CaptureReport &c)
{
    std::string s =
        "<details class=\"signal\"><summary>Signal per patch: the mean's signal-to-noise ratio, the "
        "sampled square's spread over its noise, its pixels a channel</summary>\n<table>\n"
        "<tr><th>patch</th><th>SNR</th><th>spread</th><th>pixels</th><th>level</th></tr>\n";
    for (const PatchSample &p : c.patches) {
        s += "<tr><th>" + p.id + "</th>";
        if (p.used) {
            // The level is a fraction shown as a percentage: 0.4237 prints as 42.4 %.
            s += "<td>" + num(p.snr, "%.0f") + "</td><td>" + num(p.spread, "%.2f") + "</td><td>" +
                 std::to_string(p.pixels) + "</td><td>" + num(100 * p.level, "%.1f") + " %</td></tr>\n";
        } else {
            // One cell spans the four value columns, which keeps the row as wide as the others.
            s += "<td colspan=\"4\">rejected: " + html_escape(p.reason) + "</td></tr>\n";
        }
    }
    return s + "</table></details>\n";
}

// The charts are told not to keep an aspect ratio, so .plot must supply the height and position
// they fill. Wrapping anywhere keeps long paths from widening the page.
const char *kStyle = R"(<style>
.views { display: flex; flex-wrap: wrap; gap: 0.8em; }
figure.view { margin: 0; flex: 1 1 20em; max-width: 30em; }
svg.thumb { width: 100%; height: auto; display: block; background: #000; }
svg.thumb .sq { fill: none; stroke: #fff; stroke-width: 1; }
svg.thumb .sq.rejected { stroke: #f33; stroke-width: 1.5; }
svg.thumb text { fill: #fff; font-size: 7px; text-anchor: middle; paint-order: stroke; stroke: #000; stroke-width: 1.5px; }
figcaption { font-size: 0.85em; color: #555; }
.plots { display: flex; flex-wrap: wrap; gap: 0.8em; }
.plot { position: relative; flex: 1 1 20em; max-width: 34em; height: 17em; min-width: 0; }
table.gates td.what, table.gates th.what { text-align: left; }
.moved { color: #a40; }
body { overflow-wrap: anywhere; }
.chart { grid-template-columns: repeat(6, minmax(0, 8.5em)) !important; max-width: 100%; box-sizing: border-box; }
</style>
)";

} // namespace

// The error marker is installed before the library, so a failure while that loads is recorded as
// well.
std::string page_head(const Report &r)
{
    J data = {{"captures", J::array()}, {"wb", J::array()}};
    for (const CaptureReport &c : r.captures) {
        data["captures"].push_back(capture_data(r, c));
        // Of the four gains, entries 0 and 3 feed the R/G and B/G curves; the two between are not
        // plotted.
        data["wb"].push_back({{"temp", c.temp}, {"r", c.fit.gains4[0]}, {"b", c.fit.gains4[3]}});
    }
    std::string s = kStyle;
    s += "<script>\n// Any script error or console error marks the page, so that a test sees it.\n"
         "window.addEventListener('error', e => { document.documentElement.dataset.status = 'error: ' + "
         "e.message; });\n"
         "const kConsoleError = console.error;\n"
         "console.error = (...a) => { document.documentElement.dataset.status = 'error: ' + a.join(' '); "
         "kConsoleError(...a); };\n</script>\n";
#if SC2335_CALIBRATE_CHARTJS
    s += "<script>";
    // Appended by length, so the bytes need no terminating zero.
    s.append(reinterpret_cast<const char *>(g_au8CalChartJs), g_szCalChartJs);
    s += "</script>\n";
#endif
    // The type keeps the browser from running this block; run_views finds it by its id and parses
    // its text.
    s += "<script type=\"application/json\" id=\"data\">" + script_json(data) + "</script>\n";
    return s;
}

// The index is not checked and must be below captures.size(). It also names the canvases, so it
// must equal the capture's place in the data block.
std::string capture_views(const Report &r, size_t index)
{
    const CaptureReport &c = r.captures[index];
    std::string i = std::to_string(index);
    std::string s = "<div class=\"views\">\n";
    s += thumbnail(c, c.after,
                   "After: through the fitted gains and matrix, sRGB; the sampled squares drawn, "
                   "rejected ones red");
    s += thumbnail(c, c.beforeView, "Before: through " + html_escape(c.beforeWhat));
    s += "</div>\n<p class=\"shot\">Exposure: " + html_escape(c.shot) + "; chart turned " +
         std::to_string(c.turn) + " degrees.</p>\n";
    // The script looks up both canvases for every capture in the data, so each capture needs its
    // views on the page.
    s += "<div class=\"plots\"><div class=\"plot\"><canvas id=\"de-" + i +
         "\" aria-label=\"CIEDE2000 per patch\"></canvas></div><div class=\"plot\"><canvas id=\"ab-" + i +
         "\" aria-label=\"a* b*\"></canvas></div></div>\n";
    s += signal_table(c) + gates_table(c.gates);
    (void)r;
    return s;
}

// Must come after the last capture's views: its script runs as soon as it is parsed, and looks up
// their canvases and counts their thumbnails.
std::string run_views(const Report &r)
{
    std::string s = "<section class=\"across\"><h2>Across the captures</h2>\n"
                    "<div class=\"plots\"><div class=\"plot\"><canvas id=\"wb\" aria-label=\"white-balance "
                    "gains against colour temperature\"></canvas></div></div>\n";
    s += gates_table(r.gates) + "</section>\n";
    // Without the library the chart function returns early, but the measurements below it still
    // run and count zero charts. Null points become NaN, so they stay undrawn while the colours
    // keep their places. The gains are sorted by temperature so that the line runs left to right.
    // Details are unfolded before the page is measured, and the status is set last, keeping an
    // earlier error instead of "rendered".
    s += R"(<script>
(() => {
  if (typeof Chart === 'undefined') { return; }
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  const data = JSON.parse(document.getElementById('data').textContent);
  data.captures.forEach((c, i) => {
    new Chart(document.getElementById('de-' + i), {
      type: 'bar',
      data: { labels: c.ids, datasets: [
        { label: 'CIEDE2000 before', data: c.before, backgroundColor: '#c9a26b' },
        { label: 'after', data: c.after, backgroundColor: '#3d6ea8' } ] },
      options: { plugins: { title: { display: true, text: c.temp + ' K: CIEDE2000 per patch' } },
                 scales: { y: { beginAtZero: true } } } });
    const pts = (key, shape) => ({ label: key === 'ref' ? 'reference' : key === 'abBefore' ? 'before' : 'after',
      data: c[key].map(p => p === null ? { x: NaN, y: NaN } : p), pointStyle: shape,
      pointBackgroundColor: c.colours, pointBorderColor: '#222', pointRadius: key === 'ref' ? 6 : 4,
      borderColor: '#222', backgroundColor: '#888', showLine: false });
    new Chart(document.getElementById('ab-' + i), {
      type: 'scatter',
      data: { datasets: [ pts('ref', 'circle'), pts('abBefore', 'rect'), pts('abAfter', 'triangle') ] },
      options: { plugins: { title: { display: true, text: c.temp + ' K: a* b* of each patch' },
                            legend: { labels: { usePointStyle: true } } },
                 scales: { x: { title: { display: true, text: 'a*' } }, y: { title: { display: true, text: 'b*' } } } } });
  });
  const wb = data.wb.slice().sort((a, b) => a.temp - b.temp);
  new Chart(document.getElementById('wb'), {
    type: 'scatter',
    data: { datasets: [
      { label: 'R/G', data: wb.map(g => ({ x: g.temp, y: g.r })), showLine: true, cubicInterpolationMode: 'monotone',
        borderColor: '#c0392b', backgroundColor: '#c0392b' },
      { label: 'B/G', data: wb.map(g => ({ x: g.temp, y: g.b })), showLine: true, cubicInterpolationMode: 'monotone',
        borderColor: '#2c5aa0', backgroundColor: '#2c5aa0' } ] },
    options: { plugins: { title: { display: true, text: 'White-balance gains against colour temperature' } },
               scales: { x: { title: { display: true, text: 'K' } }, y: { title: { display: true, text: 'gain' } } } } });
})();
// Done: the page's state for a test (#open unfolds everything first).
if (location.hash === '#open') document.querySelectorAll('details').forEach(d => { d.open = true; });
const doc = document.documentElement;
doc.dataset.width = doc.scrollWidth;
doc.dataset.window = window.innerWidth;
doc.dataset.height = doc.scrollHeight;
doc.dataset.thumbs = document.querySelectorAll('svg.thumb image').length;
doc.dataset.charts = typeof Chart === 'undefined' ? 0 : [...document.querySelectorAll('canvas')].filter(c => Chart.getChart(c)).length;
const wide = [...document.body.querySelectorAll('*')].find(e => e.getBoundingClientRect().right > window.innerWidth + 1);
if (wide) doc.dataset.wide = wide.tagName.toLowerCase() + (wide.className ? '.' + wide.className : '') + ': ' + (wide.textContent || '').slice(0, 60);
doc.dataset.status = doc.dataset.status || 'rendered';
</script>
)";
    return s;
}

} // namespace cal
