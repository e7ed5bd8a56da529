/*
 * Shows a clock time scale inside the canvas of a plot whose own axes are switched off. init()
 * takes away margins and borders, and initializeXAxis() then attaches a scale item that follows
 * the hidden bottom axis, which the base class moves and zooms. referenceTime has to be set before
 * the first successful initializeXAxis(), because later calls refresh the font, the zoom levels
 * and the index but not the times.
 */
#include <vireonixviewerspectrogram/VireonixTFPlotTimeLine.h>

#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_scaleitem.h>
#include <qwt_scale_widget.h>

#include "TFLayoutSupport.h"

#include <QDebug>

#include <new>

namespace pt = boost::posix_time;

VireonixTFPlotTimeLine::VireonixTFPlotTimeLine(QWidget* parent) : VireonixTFPlotBase(parent) {}

bool VireonixTFPlotTimeLine::init()
{
    if (!VireonixTFPlotBase::init()) {
        qCritical().noquote() << "VireonixTFPlotTimeLine::init() - function PlotBase::init() returned with error.";
        return false;
    }
    // The base init() has just given these widgets a lighter grey, so this must come after it. The
    // plot widget itself is not in the list and keeps the lighter one.
    const QColor grey(166, 166, 166);
    for (QWidget* w : std::initializer_list<QWidget*>{axisWidget(QwtPlot::xBottom), axisWidget(QwtPlot::yLeft), canvas()}) {
        if (!w)
            continue;
        QPalette p = w->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setBrush(group, QPalette::WindowText, grey);
            p.setBrush(group, QPalette::Window, grey);
            p.setColor(group, QPalette::WindowText, Qt::gray);
            p.setColor(group, QPalette::Text, Qt::black);
        }
        w->setPalette(p);
    }
    setCanvasBackground(grey);
    // With tracking on, mouse moves are reported without a pressed button.
    setAttribute(Qt::WA_MouseTracking);
    canvas()->setAttribute(Qt::WA_MouseTracking);
    // Switches off the left axis, which the base class uses for its rows.
    initializeYAxis();
    QwtScaleWidget* left = axisWidget(QwtPlot::yLeft);
    QwtScaleWidget* bottom = axisWidget(QwtPlot::xBottom);
    if (bottom) {
        bottom->setAttribute(Qt::WA_MouseTracking);
        bottom->setMargin(0);
    }
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas())) {
        c->setFocusIndicator(QwtPlotCanvas::NoFocusIndicator);
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        c->setFrameShadow(QFrame::Plain);
        c->setFrameShape(QFrame::NoFrame);
    }
    tfAlignCanvasToScales(this, true);
    if (!left) {
        qCritical().noquote() << "VireonixTFPlotTimeLine::init() - axisWidget(QwtPlot::yLeft) returned NULL.";
        return false;
    }
    if (!bottom) {
        qCritical().noquote() << "VireonixTFPlotTimeLine::init() - axisWidget(QwtPlot::xBottom) returned NULL.";
        return false;
    }
    for (QwtScaleWidget* w : {left, bottom}) {
        // Qwt would otherwise keep space for labels that reach past the ends of the scale.
        w->setMinBorderDist(0, 0);
        w->setSpacing(0);
        w->setMargin(0);
    }
    if (QwtScaleWidget* right = axisWidget(QwtPlot::yRight))
        right->setMargin(0);
    canvas()->setContentsMargins(0, 0, 0, 0);
    left->scaleDraw()->setMinimumExtent(0);
    return true;
}

void VireonixTFPlotTimeLine::initializeYAxis()
{
    for (int axis : {QwtPlot::yLeft, QwtPlot::yRight}) {
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    // The axis is hidden, but its range still matters: the scale item is placed at a y value
    // between 0 and 1.
    setAxisScale(QwtPlot::yLeft, 0, 1, 0);
}

bool VireonixTFPlotTimeLine::initializeXAxis(std::map<int, double> levels, int index)
{
    zoomLevels = levels;
    zoomIndex = index;
    // Takes the pointer by reference and allocates just when it is null, so a call after a failure
    // reuses the draws already made.
    auto makeDraw = [this](VireonixTFTimeScaleDraw*& draw) {
        if (!draw)
            draw = new (std::nothrow) VireonixTFTimeScaleDraw();
        if (!draw) {
            qCritical().noquote() << "VireonixTFPlotTimeLine::initializeXAxis - not able to allocate object.";
            return false;
        }
        draw->setFontPointSize(fontSize);
        return true;
    };
    if (!makeDraw(bottomDraw))
        return false;
    QFont font = axisFont(QwtPlot::xBottom);
    font.setPointSize(fontSize);
    setAxisFont(QwtPlot::xBottom, font);
    // Scales, limits and times were set by the first complete run; doing it again would throw the
    // shown range back to the reference time.
    if (xAxisInitialized) {
        for (VireonixTFTimeScaleDraw* d : {topDraw, itemDraw})
            if (d)
                d->setFontPointSize(fontSize);
        if (magnifier)
            magnifier->zoomLevels = zoomLevels;
        replot();
        return true;
    }
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    // The plot no longer deletes a detached grid; the base class destructor does.
    if (grid)
        grid->detach();
    const auto level = zoomLevels.find(zoomIndex);
    const double length = level == zoomLevels.end() ? 0.0 : level->second;
    shownBegin = referenceTime;
    shownEnd = referenceTime.is_special() ? referenceTime : referenceTime + pt::seconds(static_cast<long>(length));
    // Three separate draws are needed, because both axes and the scale item each delete the draw
    // they were given.
    if (!makeDraw(topDraw) || !makeDraw(itemDraw))
        return false;
    // The part of the reference time below one second: 08:00:00.250 gives 0.25. The axis starts at
    // this value, so whole axis values fall on whole clock seconds. The loop below hands it to the
    // draws, so it is worked out first.
    timeOffset = referenceTime.is_special()
        ? 0.0
        : static_cast<double>(referenceTime.time_of_day().total_microseconds() % 1000000) / 1000000.0;
    for (VireonixTFTimeScaleDraw* d : {bottomDraw, topDraw, itemDraw}) {
        d->setReferenceTime(referenceTime);
        d->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
        d->setSpacing(0);
        d->setPenWidth(1.0);
        d->setTickLength(QwtScaleDiv::MediumTick, 0);
        d->setAlignment(QwtScaleDraw::BottomScale);
        d->setTimeOffset(timeOffset);
    }
    if (!scaleItem) {
        // Position 1.0 is the top of the y range, and the labels hang from there into the canvas.
        // The item takes its ticks from the bottom axis, so moves and zooms reach it.
        scaleItem = new (std::nothrow) QwtPlotScaleItem(QwtScaleDraw::BottomScale, 1.0);
        if (!scaleItem) {
            qCritical().noquote() << "VireonixTFPlotTimeLine::initializeXAxis - not able to allocate object.";
            return false;
        }
        scaleItem->setScaleDraw(itemDraw);
        scaleItem->scaleDraw()->enableComponent(QwtAbstractScaleDraw::Labels, true);
        scaleItem->attach(this);
    }
    setAxisScaleDraw(QwtPlot::xBottom, bottomDraw);
    setAxisScaleDraw(QwtPlot::xTop, topDraw);
    // Sixty calendar months on: from 14 March 2026 this is 14 March 2031, or 157766400 s, plus the
    // offset.
    const double upper = secondsUntilMonthsLater(60) + timeOffset;
    if (panner) {
        // The reference time lies at timeOffset on the axis, so this limit stops moves to earlier
        // times.
        panner->lowerLimit = timeOffset;
        panner->upperLimit = upper;
    }
    if (magnifier) {
        magnifier->lowerLimit = timeOffset;
        magnifier->upperLimit = upper;
        magnifier->zoomLevels = zoomLevels;
    }
    const int step = vxtf::panStep(zoomLevels, zoomIndex);
    setAxisScale(QwtPlot::xBottom, timeOffset, timeOffset + length, step);
    setAxisScale(QwtPlot::xTop, timeOffset, timeOffset + length, step);
    updateAxes();
    // Set after the steps that can fail, so a call after a failure goes through the full setup
    // again.
    xAxisInitialized = true;
    replot();
    return true;
}
