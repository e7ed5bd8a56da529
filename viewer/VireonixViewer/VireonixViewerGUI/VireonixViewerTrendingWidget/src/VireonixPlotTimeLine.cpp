/*
 * Sets up the narrow time scale plot that accompanies the trend plots: a grey canvas with no
 * frame, an empty left axis that just takes up room, and a scale item that draws the clock labels
 * inside the canvas. init() runs the base setup first, then the x axis and after it the y axis, an
 * order that has to stay. The three scale draws share one reference time and one hour offset, so a
 * value means the same time on each of them.
 */
#include <vireonixviewertrendingwidget/VireonixPlotTimeLine.h>

#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include "TrendLayoutSupport.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPushButton>

#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_scaleitem.h>
#include <qwt_scale_widget.h>

VireonixPlotTimeLine::VireonixPlotTimeLine(QWidget* parent) : VireonixPlotBase(parent)
{
}

// Can run again for another recording, since initializeXAxis() reuses the scale draws and the
// scale item. A failing step ends it with false and leaves the earlier settings in place.
bool VireonixPlotTimeLine::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    if (!VireonixPlotBase::init(markers, sleeps)) {
        qCritical().noquote() << "VireonixPlotTimeLine::init() - function PlotBase::init() returned with error.";
        return false;
    }
    if (overlayInfoWidgetBtn)
        overlayInfoWidgetBtn->hide();
    QPalette pal = palette();
    // Set for the active, inactive and disabled group alike, so the colours do not change with
    // focus or enabling.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        pal.setColor(group, QPalette::Window, QColor(166, 166, 166));
        pal.setColor(group, QPalette::WindowText, QColor(Qt::gray));
        pal.setColor(group, QPalette::Text, QColor(Qt::black));
    }
    axisWidget(QwtPlot::xBottom)->setPalette(pal);
    axisWidget(QwtPlot::yLeft)->setPalette(pal);
    canvas()->setPalette(pal);
    setCanvasBackground(QColor(166, 166, 166));
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    if (!initializeXAxis()) {
        qCritical().noquote() << "VireonixPlotTimeLine::init() - function initializeXAxis() returned with error.";
        return false;
    }
    axisWidget(QwtPlot::xBottom)->setMargin(0);
    if (!initializeYAxis()) {
        qCritical().noquote() << "VireonixPlotTimeLine::init() - function initializeYAxis() returned with error.";
        return false;
    }
    trendAlignCanvas(this, true);
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas())) {
        c->setFocusIndicator(QwtPlotCanvas::NoFocusIndicator);
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        c->setFrameShadow(QFrame::Plain);
        c->setFrameShape(QFrame::NoFrame);
    }
    QwtScaleWidget* bottom = axisWidget(QwtPlot::xBottom);
    if (!bottom) {
        qCritical().noquote() << "VireonixPlotTimeLine::init() - axisWidget(QwtPlot::xBottom) returned NULL.";
        return false;
    }
    bottom->setMinBorderDist(0, 0);
    bottom->setSpacing(0);
    bottom->setMargin(0);
    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::yRight)->setMargin(0);
    canvas()->setContentsMargins(0, 0, 0, 0);
    QwtScaleDraw* left = axisScaleDraw(QwtPlot::yLeft);
    // The left axis stays enabled but draws nothing. It is there for its width alone.
    left->enableComponent(QwtAbstractScaleDraw::Labels, false);
    left->enableComponent(QwtAbstractScaleDraw::Backbone, false);
    left->enableComponent(QwtAbstractScaleDraw::Ticks, false);
    QFont font = axisFont(QwtPlot::yLeft);
    font.setPointSize(10);
    setAxisFont(QwtPlot::yLeft, font);
    // Room for a three-digit microvolt label plus 27 pixels: a text 45 pixels wide gives an extent
    // of 72. Without the minimum extent an axis with no labels or ticks would shrink and the
    // canvas would start further left.
    yAxisExtent = QFontMetrics(axisWidget(QwtPlot::yLeft)->font())
                      .horizontalAdvance(QStringLiteral("999 ") + QChar(0x03BC) + QStringLiteral("V")) +
                  27;
    left->setMinimumExtent(yAxisExtent);
    axisWidget(QwtPlot::yLeft)->update();
    updateLayout();
    return true;
}

bool VireonixPlotTimeLine::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::yRight, false);
    setAxisAutoScale(QwtPlot::yRight, false);
    setAxisScale(QwtPlot::yLeft, 0.0, 1.0);
    return true;
}

bool VireonixPlotTimeLine::initializeXAxis()
{
    // This switches off the left axis too, so initializeYAxis() must run afterwards to enable it
    // again.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    if (grid)
        grid->detach();
    // Has to be read before the loop fills the pointers, because afterwards a first run looks the
    // same as a later one.
    bool installed = scaleDrawBottom != nullptr;
    for (TimeScaleDraw** d : {&scaleDrawBottom, &scaleDrawTop, &scaleDrawItem}) {
        if (!*d)
            *d = new TimeScaleDraw();
        (*d)->setReferenceTime(recordingBegin);
        (*d)->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
        (*d)->setSpacing(0);
        (*d)->setPenWidth(1);
        (*d)->setTickLength(QwtScaleDiv::MediumTick, 0);
        (*d)->setAlignment(QwtScaleDraw::BottomScale);
    }
    QFont f = axisFont(QwtPlot::xBottom);
    f.setPointSize(7);
    setAxisFont(QwtPlot::xBottom, f);
    if (!timeScaleItem) {
        timeScaleItem = new QwtPlotScaleItem(QwtScaleDraw::BottomScale, 1.0);
        // The scale item takes ownership of this draw, just as the plot does of the two axis draws
        // below. That is why they are kept and updated on later runs instead of being created
        // anew.
        timeScaleItem->setScaleDraw(scaleDrawItem);
        timeScaleItem->setScaleDivFromAxis(true);
        scaleDrawItem->enableComponent(QwtAbstractScaleDraw::Labels, true);
        timeScaleItem->attach(this);
    }
    zoomLevels = trendaxis::trendZoomLevels();
    const double width6 = zoomLevels[6];
    // The first window is one level 6 width from the recording begin. A special begin is copied to
    // the end, so both ends are recognisably unset.
    selectionBegin = recordingBegin;
    selectionEnd = recordingBegin.is_special() ? recordingBegin
                                               : recordingBegin + trendaxis::secondsToDuration(width6);
    // Axis values are seconds since the recording begin plus this offset. With an offset of 600
    // the recording begins at 600, and the label takes the 600 off again to show the begin itself.
    hourOffset = trendaxis::hourOffsetOf(recordingBegin);
    for (TimeScaleDraw* d : {scaleDrawBottom, scaleDrawTop, scaleDrawItem})
        d->offsetSeconds = hourOffset;
    // Qwt deletes the draw that an axis had before, so setting the same one again on a later run
    // is avoided.
    if (!installed) {
        setAxisScaleDraw(QwtPlot::xBottom, scaleDrawBottom);
        setAxisScaleDraw(QwtPlot::xTop, scaleDrawTop);
        xScaleDraw = nullptr; // the axis deleted the base's empty draw
    }
    setNavigationBounds(hourOffset, hourOffset + monthSpanSeconds(60));
    setTimeAxes(hourOffset, width6);
    return true;
}
