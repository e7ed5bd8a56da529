/*
 * Turns times, recording files and stored samples into seconds on a shared axis, and supplies the
 * outlines, zoom widths and labels drawn along it. axisValue and timeAtAxisValue are inverses as
 * long as both get the same reference and offset. fileSeconds gives each recording its width, from
 * which mergedFileBlocks and analysedSpans build rectangles. The blocks come out in the order and
 * without the overlaps that recordedRuns relies on. Nothing is remembered between calls, so all
 * context arrives through the parameters.
 */
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

QPainterPath createPlotShapePath(int shapeType, const QPointF& topLeft, const QSizeF& size,
                                 const QPointF& anchorPos, const QSizeF& anchorSize)
{
    const double x = topLeft.x(), y = topLeft.y(), w = size.width(), h = size.height();
    QPainterPath path;
    switch (shapeType) {
    case 0:
    case 2:
        path.addRect(QRectF(topLeft, size));
        break;
    case 1: {
        // A default QSizeF is invalid, with width -1. Taking 0 instead shrinks the tab to a single
        // point at anchorPos.
        const double aw = anchorSize.isValid() ? anchorSize.width() : 0.0;
        path.moveTo(anchorPos);
        path.lineTo(x, y);
        path.lineTo(x, y + h);
        path.lineTo(x + w, y + h);
        path.lineTo(x + w, y);
        path.lineTo(anchorPos.x() + aw, anchorPos.y());
        path.lineTo(anchorPos);
        break;
    }
    case 3:
        // The band is centred on y + h, so it reaches half a unit past the given size: y 10 and h
        // 4 give 13.5 to 14.5.
        path.addRect(QRectF(x, y + h - 0.5, w, 1.0));
        break;
    case 4:
        path.moveTo(x, y);
        path.lineTo(x + w, y + h / 2);
        path.lineTo(x, y + h);
        path.lineTo(x, y);
        break;
    case 5:
        path.moveTo(x, y);
        path.lineTo(x, y + h);
        // The tip lies at x - w, so this triangle extends to the left of topLeft, unlike the other
        // shapes.
        path.lineTo(x - w, y + h / 2);
        path.lineTo(x, y);
        break;
    case 6:
        path.addRect(QRectF(x, y, 0.001, h));
        path.addRect(QRectF(x + 0.001, y + 0.9 * h, w - 0.002, 0.1 * h));
        path.addRect(QRectF(x + w - 0.001, y, 0.001, h));
        break;
    default:
        break;
    }
    path.closeSubpath();
    return path;
}

namespace trendaxis {

double hourOffsetOf(const ptime& t)
{
    if (t.is_special())
        return 0.0;
    const pt::time_duration tod = t.time_of_day();
    // Dividing by ticks_per_second keeps the fraction right whichever resolution Boost is built
    // with; 14:25:30.5 gives 25 * 60 + 30.5 = 1530.5.
    return tod.minutes() * 60.0 + tod.seconds() +
           static_cast<double>(tod.fractional_seconds()) / pt::time_duration::ticks_per_second();
}

pt::time_duration secondsToDuration(double seconds)
{
    const bool negative = seconds < 0;
    // Splitting the absolute value makes negative input truncate towards zero: -1.25 becomes 1 s
    // plus 250000 us, then inverted.
    const double a = std::fabs(seconds);
    const double whole = std::trunc(a);
    const auto micros = static_cast<std::int64_t>(std::trunc((a - whole) * 1e6));
    pt::time_duration d = pt::seconds(static_cast<long>(whole)) + pt::microseconds(micros);
    return negative ? d.invert_sign() : d;
}

double axisValue(const ptime& reference, double offset, const ptime& t)
{
    // Without a usable time the result is the reference's own position, which a caller can't tell
    // from a real value.
    if (reference.is_special() || t.is_special())
        return offset;
    return static_cast<double>((t - reference).total_microseconds()) / 1e6 + offset;
}

ptime timeAtAxisValue(const ptime& reference, double offset, double x)
{
    if (reference.is_special())
        return reference;
    return reference + secondsToDuration(x - offset);
}

double monthSpanSeconds(const ptime& start, int months)
{
    ptime from = start;
    if (from.is_special())
        from = boost::date_time::c_local_adjustor<ptime>::utc_to_local(pt::second_clock::universal_time());
    gr::date d = from.date();
    if (months > 12) {
        // Two steps can differ from one: 2024-02-28 plus 13 months first reaches 2025-02-28, now a
        // month's last day, and so ends on 2025-03-31 instead of 2025-03-28.
        d = d + gr::months((months / 12) * 12);
        d = d + gr::months(months % 12);
    } else {
        d = d + gr::months(months);
    }
    const ptime to(d, from.time_of_day());
    // Both ends share the time of day, so the span is a whole number of days; one month from
    // 2021-01-31 ends on 2021-02-28, 28 days or 2419200 s.
    return static_cast<double>((to - from).total_seconds());
}

std::map<int, double> trendZoomLevels()
{
    return {{0, 604800.0}, {1, 345600.0}, {2, 172800.0}, {3, 86400.0}, {4, 43200.0}, {5, 21600.0},
            {6, 10800.0},  {7, 7200.0},   {8, 3600.0},   {9, 1800.0},  {10, 900.0}};
}

std::map<int, double> globalZoomLevels(const ptime& reference)
{
    // The first four widths vary with the reference's calendar position, the last three are fixed
    // at 28, 14 and 7 days.
    return {{0, monthSpanSeconds(reference, 12)}, {1, monthSpanSeconds(reference, 6)},
            {2, monthSpanSeconds(reference, 3)},  {3, monthSpanSeconds(reference, 2)},
            {4, 2419200.0},                       {5, 1209600.0},
            {6, 604800.0}};
}

int fittingZoomIndex(const std::map<int, double>& levels, double spanSeconds)
{
    int best = 0;
    double bestWidth = 0.0;
    bool found = false;
    for (const auto& [index, width] : levels) {
        // A span equal to a level moves on to the next wider one: in the trend table 3600 s gives
        // index 7 (7200 s), not 8. The whole map is scanned, so widths need not be ordered by
        // index.
        if (width > spanSeconds && (!found || width < bestWidth)) {
            found = true;
            best = index;
            bestWidth = width;
        }
    }
    return found ? best : 0;
}

Window clampPan(double lo, double hi, double minX, double maxX)
{
    constexpr double eps = 0.00001;
    // The tolerance snaps a window that all but fills the range to the exact limits, so rounding
    // leaves no sliver at an edge.
    if (lo < minX + eps && hi > maxX - eps)
        return {minX, maxX};
    if (lo < minX) {
        // The overshoot is added to the other edge to keep the width: -5 to 15 in a range of 0 to
        // 100 becomes 0 to 20.
        double u = hi + (minX - lo);
        if (u > maxX - eps)
            u = maxX;
        return {minX, u};
    }
    if (hi > maxX) {
        double l = lo - (hi - maxX);
        if (l < minX + eps)
            l = minX;
        return {l, maxX};
    }
    return {lo, hi};
}

Window zoomAround(double lo, double hi, double width, double anchor, double minX, double maxX)
{
    // The axis value at the anchor keeps its relative place: 0 to 100 zoomed to width 50 at anchor
    // 0.25 gives 12.5 to 62.5, with 25 still a quarter of the way in.
    const double c = lo + (hi - lo) * anchor;
    const double l = c - width * anchor;
    const double h = c + (1.0 - anchor) * width;
    if (l < minX && h > maxX)
        return {minX, maxX};
    if (l < minX)
        return {minX, std::min(h + (minX - l), maxX)};
    if (h > maxX)
        return {std::max(l - (h - maxX), minX), maxX};
    return {l, h};
}

double fileSeconds(const s_fileInfo& file)
{
    const int num = file.samplingRate.numerator();
    const int den = file.samplingRate.denominator();
    if (num <= 0 || den <= 0 || file.numberOfSamples <= 0)
        return 0.0;
    // The cast comes first so that the product is formed in double; 7680 samples at 256/1 last 30
    // s.
    return static_cast<double>(file.numberOfSamples) * den / num;
}

std::vector<QRectF> mergedFileBlocks(const std::vector<s_fileInfo>& files, const ptime& reference, double offset,
                                     double maxGap)
{
    std::vector<QRectF> blocks;
    if (reference.is_special())
        return blocks;
    bool collecting = false;
    QRectF block;
    for (const s_fileInfo& f : files) {
        const double w = fileSeconds(f);
        if (f.startTime.is_special() || !(w > 0.0))
            continue;
        const QRectF r(axisValue(reference, offset, f.startTime), 1.0, w, 1.0);
        // With maxGap 100, a block ending at 600 takes in a file starting at 700, but one at 701
        // opens a new block. Only the right edge ever grows, hence the need for files sorted by
        // start.
        if (collecting && r.left() <= block.right() + maxGap) {
            // A file lying wholly inside the block must not shorten it.
            if (r.right() > block.right())
                block.setRight(r.right());
            continue;
        }
        if (collecting)
            blocks.push_back(block);
        block = r;
        collecting = true;
    }
    if (collecting)
        blocks.push_back(block);
    return blocks;
}

bool analysisRefused(const s_fileInfo& file)
{
    return file.calculationState == 3 || file.calculationState == 4 || file.calculationStateSleep == 4;
}

std::vector<QRectF> analysedSpans(const std::vector<s_fileInfo>& files, const ptime& reference, double offset,
                                  const ptime& processedEnd, std::vector<QRectF>* refused)
{
    std::vector<QRectF> spans;
    // Cleared before the early return, so the caller never keeps spans from a previous call.
    if (refused)
        refused->clear();
    if (reference.is_special())
        return spans;
    // The 0.0 is a mere placeholder; without processedEnd the loop below adds no analysed span.
    const double end = processedEnd.is_special() ? 0.0 : axisValue(reference, offset, processedEnd);
    for (const s_fileInfo& f : files) {
        const double w = fileSeconds(f);
        if (f.startTime.is_special() || !(w > 0.0))
            continue;
        const double left = axisValue(reference, offset, f.startTime);
        // Tested before processedEnd matters, so refused recordings are reported at full length
        // even beyond it or without it.
        if (analysisRefused(f)) {
            if (refused)
                refused->push_back(QRectF(left, 2.0, w, 0.25));
            continue;
        }
        const double right = std::min(left + w, end);
        if (processedEnd.is_special() || (f.calculationState != 1 && f.calculationState != 2) || !(right > left))
            continue;
        // Touching or overlapping parts join into one rectangle, while any gap in time stays
        // visible.
        if (!spans.empty() && left <= spans.back().right())
            spans.back().setRight(std::max(spans.back().right(), right));
        else
            spans.push_back(QRectF(left, 2.0, right - left, 0.25));
    }
    return spans;
}

std::vector<std::pair<int, int>> recordedRuns(const std::vector<QRectF>& blocks, double x0, double step, int count)
{
    std::vector<std::pair<int, int>> runs;
    if (count <= 0 || !(step > 0.0) || !std::isfinite(step) || !std::isfinite(x0))
        return runs;
    size_t b = 0;
    int first = -1;
    for (int i = 0; i < count; ++i) {
        const double left = x0 + i * step, right = left + step;
        // b only moves forward, which is why the blocks must be sorted. A block ending exactly at
        // the sample's left edge doesn't count: with x0 0 and step 10, a block from 25 to 70 gives
        // the run 2 to 6.
        while (b < blocks.size() && blocks[b].right() <= left)
            ++b;
        const bool recorded = b < blocks.size() && blocks[b].left() < right;
        if (recorded && first < 0)
            first = i;
        if (!recorded && first >= 0) {
            runs.emplace_back(first, i - 1);
            first = -1;
        }
    }
    // A run still open at the last sample has no unrecorded sample after it to close it.
    if (first >= 0)
        runs.emplace_back(first, count - 1);
    return runs;
}

std::vector<size_t> firstPerColumn(const std::vector<int>& columns)
{
    std::vector<size_t> out;
    std::unordered_set<int> seen;
    for (size_t i = 0; i < columns.size(); ++i) {
        // The set also catches repeats that aren't adjacent: columns 5, 5, 7, 5 give indices 0 and
        // 2.
        if (seen.insert(columns[i]).second)
            out.push_back(i);
    }
    return out;
}

QString timeScaleLabel(const ptime& t)
{
    if (t.is_special())
        return QString();
    // Boost numbers weekdays from Sunday as 0, so the order of this table matters.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const gr::date d = t.date();
    const pt::time_duration tod = t.time_of_day();
    return QStringLiteral("%1 %2-%3-%4 %5:%6")
        .arg(QLatin1String(days[d.day_of_week().as_number()]))
        .arg(static_cast<int>(d.year()), 4, 10, QLatin1Char('0'))
        .arg(static_cast<int>(d.month()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<int>(d.day()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<int>(tod.hours()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<int>(tod.minutes()), 2, 10, QLatin1Char('0'));
}

} // namespace trendaxis
