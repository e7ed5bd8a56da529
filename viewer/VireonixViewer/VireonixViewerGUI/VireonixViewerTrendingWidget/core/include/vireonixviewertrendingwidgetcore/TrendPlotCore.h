#pragma once

// The trend plots' arithmetic without widgets: the time axis (seconds, 0 at the full hour that
// holds the reference time), calendar month spans, pan and zoom clamping, the shape outlines
// (shared with the report's charts), merging of recording files into blocks, one marker tick
// per pixel column and the time scale labels.

#include <dbwatcher/DBPatientsWatcher.h>

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <utility>
#include <vector>

// The outline of a plot shape item by type (0 and 2 rectangle, 1 rectangle with an anchor tab,
// 3 line band of height 1 on the lower edge, 4 and 5 triangles, 6 bracket; others empty).
QPainterPath createPlotShapePath(int shapeType, const QPointF& topLeft, const QSizeF& size,
                                 const QPointF& anchorPos = QPointF(0, 0), const QSizeF& anchorSize = QSizeF());

namespace trendaxis {

using boost::posix_time::ptime;

// Seconds of t past its full hour (0 <= value < 3600); 0 for not-a-date-time.
double hourOffsetOf(const ptime& t);
// Seconds as a duration: whole seconds plus the fraction truncated to microseconds.
boost::posix_time::time_duration secondsToDuration(double seconds);
// Axis value of t: (t - reference) in seconds + offset.
double axisValue(const ptime& reference, double offset, const ptime& t);
// The time an axis value stands for: reference + (x - offset) seconds.
ptime timeAtAxisValue(const ptime& reference, double offset, double x);
// Seconds from start to the same time months calendar months later (more than 12: whole years
// first, then the rest); the day stays, limited to the target month, a month's last day stays
// last. A start of not-a-date-time counts from the local time now.
double monthSpanSeconds(const ptime& start, int months);

// The trend plots' zoom table (index 0: 7 days ... 10: 15 minutes).
std::map<int, double> trendZoomLevels();
// The global time plot's zoom table from the reference time (0: 12 months ... 6: 1 week).
std::map<int, double> globalZoomLevels(const ptime& reference);
// The narrowest level strictly wider than the span; 0 when no level is wider.
int fittingZoomIndex(const std::map<int, double>& levels, double spanSeconds);

struct Window
{
    double lo = 0.0;
    double hi = 0.0;
};
// A window moved to [lo, hi] kept inside [minX, maxX] with its width where it fits.
Window clampPan(double lo, double hi, double minX, double maxX);
// The window of the given width around the anchor fraction of [lo, hi], inside [minX, maxX].
Window zoomAround(double lo, double hi, double width, double anchor, double minX, double maxX);

// Duration of a file in seconds; 0 without a valid rate or sample count.
double fileSeconds(const s_fileInfo& file);
// A recording no analysis takes: the seizure analysis refused it (data or calculation error) or
// the deep-sleep analysis gave it up.
bool analysisRefused(const s_fileInfo& file);
// The analysed parts of the files as rectangles at y 2, height 0.25: each recording in progress or
// calculated, up to processedEnd; time between recordings, recordings not yet analysed and
// refused ones are not analysed. The refused recordings' spans go to `refused`.
std::vector<QRectF> analysedSpans(const std::vector<s_fileInfo>& files, const ptime& reference, double offset,
                                  const ptime& processedEnd, std::vector<QRectF>* refused = nullptr);
// The files (sorted by start) as rectangles at y 1, height 1, merged when a file starts at most
// maxGap seconds after the block's right edge; files without start, rate or samples are skipped.
std::vector<QRectF> mergedFileBlocks(const std::vector<s_fileInfo>& files, const ptime& reference, double offset,
                                     double maxGap = 100.0);
// The runs [first, last] of the samples i of a series (sample i covering [x0 + i * step,
// x0 + (i + 1) * step)) that overlap one of the blocks (sorted by left edge, not overlapping):
// the samples taken while something was recorded.
std::vector<std::pair<int, int>> recordedRuns(const std::vector<QRectF>& blocks, double x0, double step, int count);
// Indices of the entries that are the first of their pixel column.
std::vector<size_t> firstPerColumn(const std::vector<int>& columns);

// "Tue 2021-06-01 14:00": English weekday, date and hour and minute of t; empty without a time.
QString timeScaleLabel(const ptime& t);

} // namespace trendaxis
