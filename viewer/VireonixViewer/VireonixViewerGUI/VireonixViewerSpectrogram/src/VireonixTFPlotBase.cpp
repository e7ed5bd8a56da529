/*
 * Keeps a plot's bottom axis in seconds and converts between that axis and clock time. An axis
 * value v stands for referenceTime + v - timeOffset, a relation shared by the tick labels and by
 * updateShownWindow(). Moves go to the panner and zooms to the magnifier, which hold the new range
 * inside their limits and replot; after that shownBegin and shownEnd are read back from the axis.
 * init() has to run first, as it creates these two helpers, and without them a move or zoom leaves
 * the axis where it was.
 */
#include <vireonixviewerspectrogram/VireonixTFPlotBase.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_widget.h>

#include "TFLayoutSupport.h"

#include <QDebug>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace vxtf {

pt::time_duration secondsToDuration(double seconds)
{
    // Works on the magnitude and puts the sign back at the end, so the cut to whole microseconds
    // goes towards zero on both sides: -1.25 becomes 1250000 microseconds and then -1.25 s.
    const double magnitude = std::fabs(seconds);
    const double whole = std::trunc(magnitude);
    const auto micros = static_cast<long long>(whole) * 1000000LL
        + static_cast<long long>(std::trunc((magnitude - whole) * 1e6));
    const pt::time_duration d = pt::microseconds(micros);
    return seconds < 0 ? d.invert_sign() : d;
}

double durationSeconds(const pt::time_duration& d)
{
    if (d.is_special())
        return 0.0;
    return static_cast<double>(d.total_microseconds()) / 1e6;
}

QString clockText(const pt::ptime& t)
{
    if (t.is_special())
        return QString();
    // The ISO form's time part without its fraction.
    const QString iso = QString::fromStdString(pt::to_iso_extended_string(t));
    // The ISO text has a fraction just when the time has one, so both forms must work:
    // 2026-03-14T08:00:30.250000 and 2026-03-14T08:00:30 both give 08:00:30.
    QString time = iso.mid(iso.indexOf(QLatin1Char('T')) + 1);
    time = time.left(time.indexOf(QLatin1Char('.')) < 0 ? time.size() : time.indexOf(QLatin1Char('.')));
    const QStringList fields = time.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return time;
    return fields.at(0) + QLatin1Char(':') + fields.at(1) + QLatin1Char(':') + fields.at(2);
}

// Counts calendar months, not a fixed number of seconds: from 14 March 08:00 one month leads to 14
// April 08:00, which is 31 days or 2678400 s.
double secondsUntilMonthsLater(const pt::ptime& from, int months)
{
    if (from.is_special())
        return 0.0;
    gr::date day = from.date();
    // Month arithmetic keeps a month's last day on the last day.
    day = day + gr::months(months);
    const pt::ptime later(day, from.time_of_day());
    return static_cast<double>((later - from).total_seconds());
}

// The major tick step in whole seconds, a sixth of the level's length: 180 gives 30 and 15 gives
// 2. The last level gets 1, which relies on the keys running from 0 without gaps. An unknown index
// gives 0, which leaves the choice of step to Qwt.
int panStep(const std::map<int, double>& zoomLevels, int zoomIndex)
{
    if (zoomIndex == static_cast<int>(zoomLevels.size()) - 1)
        return 1;
    const auto it = zoomLevels.find(zoomIndex);
    return it == zoomLevels.end() ? 0 : static_cast<int>(it->second / 6);
}

} // namespace vxtf

namespace {

// The new bottom range [lower, upper] kept inside [low, high], by the four cases the panner and
// the magnifier share; eps 0 gives plain comparisons.
void limitRange(double& lower, double& upper, double low, double high, double eps)
{
    if (lower < low + eps && upper > high - eps) {
        lower = low;
        upper = high;
    } else if (lower < low) {
        // Past one limit the range is shifted, not cut, so its width survives: within 0 to 100,
        // -10 to 20 becomes 0 to 30, and 90 to 120 becomes 70 to 100. If the shifted range then
        // reaches the other limit, it is cut there.
        const double width = upper - lower;
        lower = low;
        upper = low + width;
        if (upper > high - eps)
            upper = high;
    } else if (upper > high) {
        const double width = upper - lower;
        upper = high;
        lower = high - width;
        if (lower < low + eps)
            lower = low;
    }
}

void setGreyPalette(QWidget* w, const QColor& background)
{
    if (!w)
        return;
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setBrush(group, QPalette::WindowText, background);
        p.setBrush(group, QPalette::Window, background);
        // Comes after the brushes because the last WindowText setting stays. Qwt scales draw ticks
        // and backbone with WindowText and the labels with Text.
        p.setColor(group, QPalette::WindowText, Qt::gray);
        p.setColor(group, QPalette::Text, Qt::black);
    }
    w->setPalette(p);
}

} // namespace

// A positive dx shows earlier times, since it is subtracted from both ends. With dx 0 the call
// ends early, so a new stepSize is not applied either.
void VireonixTFPlotPanner::moveWithinLimits(double dx, int stepSize)
{
    if (dx == 0.0 || !plot())
        return;
    QwtPlot* p = plot();
    const bool autoReplot = p->autoReplot();
    // Auto replot is off while the scale changes, so the plot is drawn once, by the replot()
    // below.
    p->setAutoReplot(false);
    if (isAxisEnabled(QwtPlot::xBottom)) {
        const QwtScaleMap map = p->canvasMap(QwtPlot::xBottom);
        double lower = map.s1() - dx;
        double upper = map.s2() - dx;
        limitRange(lower, upper, lowerLimit, upperLimit, 1e-5);
        p->setAxisScale(QwtPlot::xBottom, lower, upper, stepSize);
    }
    p->setAutoReplot(autoReplot);
    p->replot();
}

// Zooms around the point at the fraction anchor of the range, which keeps its place on the screen
// unless a limit shifts the range. From 0 to 180 with anchor 0.5 and a level of 60, the point is
// 90 and the new range 60 to 120.
void VireonixTFPlotMagnifier::zoomToLevel(int zoomIndex, double anchor, int numColumns)
{
    QwtPlot* p = plot();
    if (!p)
        return;
    // Looks in the magnifier's own map, which the caller must have filled. A missing index counts
    // as length 0 and changes nothing.
    const auto it = zoomLevels.find(zoomIndex);
    const double length = std::fabs(it == zoomLevels.end() ? 0.0 : it->second);
    if (length == 1.0 || length == 0.0)
        return;
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    // -1 selects steps in seconds, a sixth of the range or 1 at the last level. Otherwise the step
    // follows the column count by integer division: 9315 columns give 156, and the + 1 keeps the
    // step above 0.
    if (numColumns == -1)
        stepSize = zoomIndex == static_cast<int>(zoomLevels.size()) - 1 ? 1.0 : length / 6;
    else
        stepSize = numColumns / 60 + 1;
    bool changed = false;
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (!isAxisEnabled(axis))
            continue;
        const QwtScaleMap map = p->canvasMap(axis);
        const double point = map.s1() + (map.s2() - map.s1()) * anchor;
        double lower = point - length * anchor;
        double upper = point + (1 - anchor) * length;
        limitRange(lower, upper, lowerLimit, upperLimit, 0.0);
        p->setAxisScale(axis, lower, upper, stepSize);
        changed = true;
    }
    p->setAutoReplot(autoReplot);
    if (changed)
        p->replot();
}

void VireonixTFTimeScaleDraw::setReferenceTime(pt::ptime time)
{
    referenceTime = time;
    // Qwt caches label texts by tick value, so without this the old texts would stay until a new
    // scale division is set.
    invalidateCache();
}

void VireonixTFTimeScaleDraw::setTimeOffset(double offset)
{
    timeOffset = offset;
    invalidateCache();
}

void VireonixTFTimeScaleDraw::setFontPointSize(int size)
{
    fontPointSize = size;
    invalidateCache();
}

QwtText VireonixTFTimeScaleDraw::label(double value) const
{
    if (referenceTime.is_not_a_date_time())
        return QwtText();
    // Whole tick values carry whole clock seconds: with a reference of 08:00:00.25 and an offset
    // of 0.25, the tick 30 reads 08:00:30.
    const pt::ptime t = referenceTime + pt::seconds(static_cast<long>(std::trunc(value)))
        - vxtf::secondsToDuration(timeOffset);
    QwtText text(vxtf::clockText(t));
    QFont font;
    font.setPointSize(fontPointSize);
    font.setWeight(QFont::Normal);
    text.setFont(font);
    return text;
}

VireonixTFPlotBase::VireonixTFPlotBase(QWidget* parent) : QwtPlot(parent) {}

VireonixTFPlotBase::~VireonixTFPlotBase()
{
    delete panner;
    delete magnifier;
    // QwtPlot does not delete a grid that has been detached, so the grid is deleted here in either
    // state.
    if (grid) {
        grid->detach();
        delete grid;
    }
}

// Can be called again, as helpers and grid are created just when missing. After a failed
// allocation it returns false, and what was made so far stays for the destructor.
bool VireonixTFPlotBase::init()
{
    const QColor grey(225, 225, 225);
    for (QWidget* w : std::initializer_list<QWidget*>{axisWidget(QwtPlot::xBottom), axisWidget(QwtPlot::yLeft), canvas(), this})
        setGreyPalette(w, grey);
    setCanvasBackground(grey);
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas())) {
        c->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        c->setFrameShadow(QFrame::Plain);
        c->setFrameShape(QFrame::NoFrame);
    }
    tfAlignCanvasToScales(this, false);

    if (!panner) {
        panner = new (std::nothrow) VireonixTFPlotPanner(canvas());
        if (!panner) {
            qCritical().noquote() << "VireonixTFPlotBase::init() - new TFPlotPanner(this) not succeeded.";
            return false;
        }
        panner->setAxisEnabled(QwtPlot::yLeft, false);
        panner->setAxisEnabled(QwtPlot::yRight, false);
        panner->setAxisEnabled(QwtPlot::xBottom, true);
        // Without a button and disabled, the panner takes no mouse input; moves come through
        // moveWithinLimits().
        panner->setMouseButton(Qt::NoButton);
        panner->setEnabled(false);
        panner->setAttribute(Qt::WA_MouseTracking);
    }
    if (!magnifier) {
        magnifier = new (std::nothrow) VireonixTFPlotMagnifier(canvas());
        if (!magnifier) {
            qCritical().noquote() << "VireonixTFPlotBase::init - new PlotMagnifier(this) not succeeded.";
            return false;
        }
        magnifier->setAxisEnabled(QwtPlot::xBottom, true);
        magnifier->setAxisEnabled(QwtPlot::yLeft, false);
        magnifier->setMouseButton(Qt::NoButton);
        magnifier->setEnabled(false);
    }
    // All axes go off here, so initializeYAxis() has to come later to bring the left one back.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    if (!grid) {
        grid = new (std::nothrow) QwtPlotGrid();
        if (!grid) {
            qCritical().noquote() << "VireonixTFPlotBase::init - new QwtPlotGrid() not succeeded.";
            return false;
        }
        grid->setMajorPen(QPen(Qt::gray, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        grid->setMinorPen(QPen(Qt::lightGray, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        grid->attach(this);
        grid->enableX(false);
        grid->enableYMin(true);
    }
    QFont font = axisFont(QwtPlot::yLeft);
    font.setPointSize(10);
    setAxisFont(QwtPlot::yLeft, font);
    initializeYAxis();
    replot();
    return true;
}

// The axis keeps its range; the new index counts from the next move on, through panStep().
void VireonixTFPlotBase::resetZoomIndex()
{
    zoomIndex = 5;
    replot();
}

void VireonixTFPlotBase::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, 1, 0);
}

// axisInterval() reports the last axis update, so this belongs after the replot. It picks up the
// range as limited, not as asked for: with a reference of 08:00:00 and offset 0, an axis from 30
// to 210 gives 08:00:30 to 08:03:30.
void VireonixTFPlotBase::updateShownWindow()
{
    const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
    const QwtInterval bounds = axisInterval(QwtPlot::xBottom);
    Q_UNUSED(map);
    shownBegin = referenceTime + vxtf::secondsToDuration(bounds.minValue() - timeOffset);
    shownEnd = referenceTime + vxtf::secondsToDuration(bounds.maxValue() - timeOffset);
}

void VireonixTFPlotBase::moveBy(double deltaSec, std::map<int, double> levels)
{
    zoomLevels = std::move(levels);
    // The panner subtracts its dx, hence the minus: deltaSec 30 shows a range 30 s later.
    if (panner)
        panner->moveWithinLimits(-deltaSec, vxtf::panStep(zoomLevels, zoomIndex));
    updateShownWindow();
}

bool VireonixTFPlotBase::rescale(int index, std::map<int, double> levels, double anchor)
{
    zoomLevels = levels;
    zoomIndex = index;
    if (magnifier) {
        // The plot has its copy already, so the map can be moved. The magnifier needs it before
        // zoomToLevel() looks up the index.
        magnifier->zoomLevels = std::move(levels);
        magnifier->zoomToLevel(index, anchor, -1);
    }
    updateShownWindow();
    return true;
}

// Just the begin counts, and the width of the range stays. If either begin is special, the
// distance is 0 and the axis does not move.
void VireonixTFPlotBase::moveToTime(pt::ptime begin, pt::ptime)
{
    const double delta = begin.is_special() || shownBegin.is_special() ? 0.0 : vxtf::durationSeconds(begin - shownBegin);
    if (panner)
        panner->moveWithinLimits(-delta, vxtf::panStep(zoomLevels, zoomIndex));
    updateShownWindow();
}

double VireonixTFPlotBase::secondsUntilMonthsLater(int months) const
{
    return vxtf::secondsUntilMonthsLater(referenceTime, months);
}
