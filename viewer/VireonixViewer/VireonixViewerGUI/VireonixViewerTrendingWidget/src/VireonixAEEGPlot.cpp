/*
 * Shows the amplitude-integrated EEG as one curve over a y axis labelled in microvolts, linear up
 * to 10 and logarithmic above. Loading a time window fetches the samples through the plot's
 * reader, computes a time for each and gives the curve raw pointers to both arrays; when painting,
 * the curve skips stretches without a recording. As the curve owns neither array, it has to let go
 * of them before the reader loads or resets and before the times are freed.
 */
#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>

#include "TrendOverlayForm.h"

#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/DBPatientsWatcher.h>
#include <resultreader/ResultReader.h>

#include <QCoreApplication>
#include <QDebug>
#include <QPushButton>

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

// Axis position of 400 microvolts, about 26.02. The logarithmic part is 10 * log10(v), which gives
// 10 at 10 microvolts and so joins the linear part without a step.
const double kTop = 10.0 * std::log10(400.0);

QString microvolts(double v)
{
    // Six significant digits absorb the rounding of log10 and pow, so a tick meant as 25 reads
    // "25".
    return QString::number(v, 'g', 6) + QLatin1Char(' ') + QChar(0x03BC) + QLatin1Char('V');
}

} // namespace

QwtText ScaleDrawAEEGY::label(double value) const
{
    if (value < 10.0 * std::log10(20.0))
        return QwtText(microvolts(value));
    if (kTop - value > 0.01)
        return QwtText(microvolts(std::pow(10.0, value / 10.0)));
    return QwtText(QString());
}

// Draws each run by itself so that no line bridges a gap. Runs are inclusive index pairs: with
// runs 0-99 and 200-299 and a request for 50 to 250, the base class draws 50-99 and then 200-250.
void AEEGCurve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           const QRectF& canvasRect, int from, int to) const
{
    if (everySample) {
        QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // Qwt passes a negative end for "up to the last sample". Without this step the minimum below
    // would be negative and no run would be drawn.
    if (to < 0)
        to = static_cast<int>(dataSize()) - 1;
    for (const auto& [first, last] : runs) {
        const int a = std::max(first, from), b = std::min(last, to);
        if (a <= b)
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, a, b);
    }
}

VireonixAEEGPlot::VireonixAEEGPlot(QWidget* parent) : VireonixPlotBase(parent)
{
}

VireonixAEEGPlot::~VireonixAEEGPlot()
{
    // The curve goes while the reader, a member of the base class, still holds the samples it
    // points to.
    removeCurve();
    delete scaleDivY;
}

// The curve is deleted before the times it points to. Both pointers are nulled, so repeated calls
// do nothing and the next load knows that it has to create a curve.
void VireonixAEEGPlot::removeCurve()
{
    if (aeegCurve) {
        aeegCurve->detach();
        delete aeegCurve;
        aeegCurve = nullptr;
    }
    delete[] timeValues;
    timeValues = nullptr;
}

// Returns an attached curve without samples, or null when memory runs out. Pen width 0 gives a
// one-pixel line at any scale, and FilterPoints drops points that fall on the same pixel, which
// matters for long windows.
AEEGCurve* VireonixAEEGPlot::createCurve()
{
    auto* curve = new (std::nothrow) AEEGCurve(QString());
    if (!curve)
        return nullptr;
    curve->setPen(QPen(QBrush(QColor(52, 59, 143, 255), Qt::SolidPattern), 0));
    curve->setVisible(true);
    curve->setZ(100);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->attach(this);
    return curve;
}

bool VireonixAEEGPlot::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    // The base class has to run first: the button and the overlay widget are used below without a
    // further check.
    if (!VireonixPlotBase::init(markers, sleeps)) {
        qCritical().noquote() << "VireonixAEEGPlot::init() - function PlotBase::init() returned with error.";
        return false;
    }
    overlayInfoWidgetBtn->setObjectName(QStringLiteral("overlayInfoWidgetAEEGBtn"));
    const char* context = "aEEGOverlayWidget";
    const QString text =
        QStringLiteral("<html><head/><body><p><span style=\" font-size:10pt; font-weight:600;\">")
        + QCoreApplication::translate(context, "AEEG ")
        + QStringLiteral("</span></p><p><span style=\" font-size:10pt;\">")
        + QCoreApplication::translate(
              context,
              "The amplitude-integrated EEG (aEEG) gives a simplified description of the amplitude characteristics "
              "of the EEG over time. Time is displayed on the x-axis, the aEEG amplitude measure on the y-axis. The "
              "upper and lower edges of the graph show the maximum and minimum EEG amplitudes. The amplitude "
              "characteristics are derived from the filtered and rectified EEG signal. When you click in the trace, "
              "the raw EEG at this time point is shown in the EEG traces below.")
        + QStringLiteral("</span></p></body></html>");
    buildTrendOverlayForm(overlayInfoWidget,
                          {QStringLiteral("aEEGOverlayWidget"), QSize(442, 328), QRect(0, 0, 428, 284),
                           QStringLiteral("label"), 1},
                          text);
    auto* closeBtn = overlayInfoWidget->findChild<QPushButton*>(QStringLiteral("closeBtn"));
    if (!closeBtn) {
        qCritical().noquote() << "VireonixAEEGPlot::init() -> findChild() returned NULL. ";
        return false;
    }
    bool ok = static_cast<bool>(
        connect(closeBtn, &QPushButton::clicked, this, &VireonixAEEGPlot::slot_closeInfoWidgetBtnPressed));
    // Connects the watcher once, however often init runs. The flag is cleared only after a
    // successful connection, so an init without a watcher leaves it to a later one.
    if (isFirstInit && dbPatientsWatcher) {
        const bool files = static_cast<bool>(connect(dbPatientsWatcher, &DBPatientsWatcher::sig_patientFilesChanged,
                                                     this, &VireonixPlotBase::slot_obtainUnderlyingDataInformation));
        if (files)
            isFirstInit = false;
        ok = ok && files;
    }
    if (!ok) {
        qCritical().noquote() << "VireonixAEEGPlot::init() -> not all signal/slot connections successful. ";
        return false;
    }
    // Runs the slot directly with this patient as updated, so that the file information does not
    // have to wait for the watcher's first signal.
    slot_obtainUnderlyingDataInformation(QSet<int>(), QSet<int>{patientID});
    return true;
}

// May run again: the scale division and the curve are kept, while the scale draw is replaced by a
// new one that the axis owns.
bool VireonixAEEGPlot::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0.0, kTop);
    auto* draw = new (std::nothrow) ScaleDrawAEEGY();
    if (!draw) {
        qCritical().noquote() << "VireonixAEEGPlot::initializeYAxis - allocation of ScaleDrawAEEGY failed.";
        return false;
    }
    setAxisScaleDraw(QwtPlot::yLeft, draw);
    // Positions of 0, 5, 10, 25, 50, 200 and 400 microvolts; the last four lie at about 13.98,
    // 16.99, 23.01 and 26.02.
    const QList<double> major{0.0,
                              5.0,
                              10.0,
                              10.0 * std::log10(25.0),
                              10.0 * std::log10(50.0),
                              10.0 * std::log10(200.0),
                              kTop};
    if (!scaleDivY) {
        scaleDivY = new (std::nothrow) QwtScaleDiv(major.first(), major.last());
        if (!scaleDivY) {
            qCritical().noquote() << "VireonixAEEGPlot::initializeYAxis - allocation of QwtScaleDiv failed.";
            return false;
        }
    }
    scaleDivY->setTicks(QwtScaleDiv::MajorTick, major);
    // The single 0 coincides with a major tick, so no further tick positions appear.
    scaleDivY->setTicks(QwtScaleDiv::MediumTick, {0.0});
    scaleDivY->setTicks(QwtScaleDiv::MinorTick, {0.0});
    scaleDivY->setInterval(major.first(), major.last());
    // The axis copies the division; scaleDivY stays with this plot, which deletes it in its
    // destructor.
    setAxisScaleDiv(QwtPlot::yLeft, *scaleDivY);

    if (!aeegCurve) {
        aeegCurve = createCurve();
        if (!aeegCurve) {
            qCritical().noquote() << "VireonixAEEGPlot::initializeYAxis - Not enough memory allocating for AEEG Curve.";
            return false;
        }
    }
    if (grid)
        grid->show();
    // The extent belongs to the scale draw, so it has to be set again after each new draw is
    // installed.
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(yAxisExtent);
    return true;
}

bool VireonixAEEGPlot::loadResultsForSelection(pt::ptime begin, pt::ptime end)
{
    const bool replotting = autoReplot();
    setAutoReplot(false);
    // Puts the replot setting back on every return path, the early error returns included. While
    // it is off, changes to the curve cause no repaint of a half-updated plot.
    struct Restore
    {
        VireonixAEEGPlot* plot;
        bool state;
        ~Restore() { plot->setAutoReplot(state); }
    } restore{this, replotting};

    // The error rectangles take the top 3 units of the axis, from about 23.02 to 26.02.
    updateCalculationErrorItems((scaleDivY ? scaleDivY->upperBound() : kTop) - 3.0, 3.0);
    // The reader releases its buffer when it loads: the curve lets go of it first.
    if (aeegCurve)
        aeegCurve->setRawSamples(nullptr, nullptr, 0);
    if (!dataReader || !dataReader->loadResultsForSelection(ResultReader::AEEG, begin, end, false)) {
        qCritical().noquote() << "VireonixAEEGPlot::loadResultsForSelection() - Function "
                                 "dataReader->loadResultsForSelection() returned with error.";
        // Removing the curve keeps the trace of an earlier window from standing for the one that
        // failed to load.
        removeCurve();
        replot();
        return false;
    }
    if (dataReader->aEEGData && dataReader->aEEGCount > 0) {
        if (!aeegCurve) {
            aeegCurve = createCurve();
            if (!aeegCurve) {
                qCritical().noquote()
                    << "VireonixAEEGPlot::loadResultsForSelection - Not enough memory allocating for AEEG Curve.";
                return false;
            }
        }
        const int n = dataReader->aEEGCount;
        const double rate = dataReader->samplingRate;
        // The negated comparison also catches NaN. An infinite rate would put every sample at the
        // same time.
        if (!(rate > 0) || !std::isfinite(rate)) {
            qCritical().noquote() << "VireonixAEEGPlot::loadResultsForSelection - the series' sampling rate is not "
                                     "above 0: "
                                  << rate;
            removeCurve();
            replot();
            return false;
        }
        // Can be freed here because the curve's samples were cleared before loading.
        delete[] timeValues;
        timeValues = new (std::nothrow) double[static_cast<size_t>(n)];
        if (!timeValues) {
            qCritical().noquote() << "VireonixAEEGPlot::loadResultsForSelection - allocation of time data buffer failed.";
            removeCurve();
            return false;
        }
        // Sample i lies i / rate seconds after the loaded begin: with x0 = 3600 and a rate of 2,
        // sample 10 is at 3605.
        const double x0 = xOf(dataReader->loadedBegin);
        for (int i = 0; i < n; ++i)
            timeValues[i] = x0 + i / rate;
        // Gaps where no EEG was recorded (while the recording's files are known).
        const std::vector<QRectF> recorded = recordedBlocks();
        // Without known recording blocks the gaps cannot be told, so the whole series is drawn.
        aeegCurve->everySample = recorded.empty();
        aeegCurve->runs = recorded.empty() ? std::vector<std::pair<int, int>>()
                                           : trendaxis::recordedRuns(recorded, x0, 1.0 / rate, n);
        if (aeegCurve->plot() != this)
            aeegCurve->attach(this);
        // Qwt stores only the pointers here. The times belong to this plot and the samples to the
        // reader, and both have to outlive their use by the curve.
        aeegCurve->setRawSamples(timeValues, dataReader->aEEGData, n);
    } else {
        // A window without samples is no error: the plot is left empty and true is returned.
        removeCurve();
    }
    setAutoReplot(replotting);
    replot();
    return true;
}

// After a reset there is no curve; the next load that brings samples creates one.
bool VireonixAEEGPlot::resetPlot()
{
    // The base's reset releases the reader's buffer and replots: the curve goes first.
    removeCurve();
    if (!VireonixPlotBase::resetPlot()) {
        qCritical().noquote() << "VireonixAEEGPlot::resetPlot() - Function VireonixPlotBase::resetPlot() returned with error.";
        return false;
    }
    return true;
}
