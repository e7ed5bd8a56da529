#pragma once

// What the spectrogram's time axes share: the time-window logic of a TF time axis (zoom levels,
// shown window, a panner and a magnifier that only the program drives, a grid), the time scale
// draw with wall-clock labels, and the seconds <-> time conversion.
//
// Time model: a bottom-axis value v (seconds) stands for referenceTime - timeOffset + v.

#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <qwt_plot.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>

#include <map>

class QwtPlotGrid;

namespace vxtf {

// Seconds as a duration: whole seconds (truncated) plus the fraction in whole microseconds,
// with the sign of the value.
boost::posix_time::time_duration secondsToDuration(double seconds);
// A duration in seconds, microsecond precision.
double durationSeconds(const boost::posix_time::time_duration& d);
// "HH:MM:SS" of a time (empty for a special value).
QString clockText(const boost::posix_time::ptime& t);
// Whole seconds from `from` to the same calendar day `months` later (a last day of its month
// stays on the last day), as a double.
double secondsUntilMonthsLater(const boost::posix_time::ptime& from, int months);
// The pan step of a zoom level: 1 at the last (shortest) level, else the level's length / 6.
int panStep(const std::map<int, double>& zoomLevels, int zoomIndex);

} // namespace vxtf

// Pans the bottom axis by the program's call only, within [lowerLimit, upperLimit].
class VireonixTFPlotPanner : public QwtPlotPanner
{
public:
    using QwtPlotPanner::QwtPlotPanner;
    void moveWithinLimits(double dx, int stepSize);

    double lowerLimit = 0.0;
    double upperLimit = 0.0;
};

// Zooms the bottom axis to one of the zoom levels around an anchor, within the limits.
class VireonixTFPlotMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT

public:
    using QwtPlotMagnifier::QwtPlotMagnifier;
    // anchor: the fraction (0 to 1) of the shown range that stays in place; numColumns -1 takes
    // the level's own step.
    void zoomToLevel(int zoomIndex, double anchor, int numColumns);

    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    double stepSize = 0.0;
    std::map<int, double> zoomLevels;
};

// Wall-clock labels (HH:MM:SS) of a TF time axis; draws as the EEG plot's time scale does.
class VireonixTFTimeScaleDraw : public VireonixEEGPlotTimeScaleDraw
{
public:
    VireonixTFTimeScaleDraw() = default;
    void setReferenceTime(boost::posix_time::ptime time);
    void setTimeOffset(double offset);
    void setFontPointSize(int size);
    QwtText label(double value) const override;

    double timeOffset = 0.0;
    int fontPointSize = 7;
};

class VireonixTFPlotBase : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixTFPlotBase(QWidget* parent);
    ~VireonixTFPlotBase() override;

    virtual bool init();
    virtual void resetZoomIndex();
    virtual void initializeYAxis();

    void moveBy(double deltaSec, std::map<int, double> zoomLevels);
    bool rescale(int zoomIndex, std::map<int, double> zoomLevels, double anchor);
    void moveToTime(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    double secondsUntilMonthsLater(int months) const;

    boost::posix_time::ptime referenceTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime shownBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime shownEnd{boost::posix_time::not_a_date_time};
    VireonixTFPlotPanner* panner = nullptr;
    VireonixTFPlotMagnifier* magnifier = nullptr;
    std::map<int, double> zoomLevels;
    double timeOffset = 0.0;
    QwtPlotGrid* grid = nullptr;
    int zoomIndex = 5;

protected:
    void updateShownWindow();
};
