/*
 * Draws a time-frequency plot on Qwt: a colour-mapped value matrix with time on the bottom axis,
 * frequency rows on the left one and a tracker that reads out time and frequency under the
 * pointer. The bottom axis counts seconds, shifted by the sub-second part of the data's begin
 * time, and code that turns axis positions back into clock times subtracts that shift. Panning and
 * zooming change the axis first; the shown times are then read back from it. init() has to succeed
 * first, then setDataRange(), initializeXAxis() and initializeYAxis(), before the plot is moved or
 * filled.
 */
#include <vireonixviewerspectrogram/VireonixTFPlot.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <qwt_interval.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include "TFLayoutSupport.h"

#include <QDebug>
#include <QPainter>
#include <QVector>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

// Colours run from dark blue through blue, cyan, yellow and red to dark red, with linear blending
// between stops. The stops are fractions of the Z interval: with 40 to 60 set, a value of 50 lies
// at 0.5, about halfway between the cyan and yellow stops.
VireonixColorMap::VireonixColorMap() : QwtLinearColorMap(QColor(0, 0, 143), QColor(128, 0, 0), QwtColorMap::RGB)
{
    addColorStop(0.1111111119389534, QColor(0, 0, 255));
    addColorStop(0.3650793731212616, QColor(10, 200, 200));
    addColorStop(0.6190476417541504, QColor(200, 200, 10));
    addColorStop(0.8730158805847168, QColor(255, 0, 0));
}

VireonixSpectrogramData::VireonixSpectrogramData()
{
    setResampleMode(QwtMatrixRasterData::NearestNeighbour);
}

double VireonixSpectrogramData::value(double x, double y) const
{
    return QwtMatrixRasterData::value(x, y);
}

// Names one row in every 16, and each named row has four times the frequency of the one before
// (0.5, 2, 8, 32 Hz), so eight rows make an octave. These texts are fixed and do not come from
// frequencyLabels, so a different row layout needs changes here and in the tick list of
// initializeYAxis().
QwtText VireonixScaleDrawFreqY::label(double value) const
{
    const long row = std::lround(value);
    QString text;
    switch (row) {
    case 0: text = QStringLiteral("0.5 Hz"); break;
    case 16: text = QStringLiteral("2.0 Hz"); break;
    case 32: text = QStringLiteral("8.0 Hz"); break;
    case 48: text = QStringLiteral("32.0 Hz"); break;
    // Other ticks get an empty text, which is why the major tick at row 54 shows no label.
    default: break;
    }
    QwtText label(text);
    label.setRenderFlags(Qt::AlignRight | Qt::AlignTop);
    QFont font;
    font.setPointSize(labelPointSize);
    label.setFont(font);
    return label;
}

void VireonixScaleDrawFreqY::drawLabel(QPainter* painter, double value) const
{
    if (!edgeLabelsInside) {
        QwtScaleDraw::drawLabel(painter, value);
        return;
    }
    // Labels stand above their ticks; one that would reach above the scale's top, or below its
    // bottom, is moved inside so that it is drawn whole.
    const QRect rect = boundingLabelRect(painter->font(), value);
    // pos() and length() describe the backbone of the vertical scale, in the same coordinates as
    // the label rectangle. With the top at 0 and a label starting at -4, the shift becomes 4 and
    // the label moves down.
    const double top = pos().y(), bottom = pos().y() + length();
    double shift = 0.0;
    if (rect.top() < top)
        shift = top - rect.top();
    else if (rect.bottom() > bottom)
        shift = bottom - rect.bottom();
    // The translation has to be undone after this label, or it would carry over to whatever the
    // painter draws next.
    painter->save();
    painter->translate(0.0, shift);
    QwtScaleDraw::drawLabel(painter, value);
    painter->restore();
}

VireonixFrequencyPicker::VireonixFrequencyPicker(VireonixTFPlot* plot, QWidget* canvas)
    : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas), ownerPlot(plot)
{
}

QwtText VireonixFrequencyPicker::trackerTextF(const QPointF& pos) const
{
    // Positions below the axis count as row 0, and fractions are cut off, so 16.9 reads as row 16.
    const int row = static_cast<int>(std::max(pos.y(), 0.0));
    const float frequency = ownerPlot ? static_cast<float>(ownerPlot->frequencyAtRow(row)) : 0.0f;
    // The axis position already contains the sub-second shift, and so does dataBegin, so it is
    // removed once. For data beginning at 12:00:00.25 the shift is 0.25, and x = 10.25 gives
    // 12:00:10.25. A special begin time is passed on without arithmetic.
    const pt::ptime t = dataBegin.is_special()
        ? dataBegin
        : dataBegin + vxtf::secondsToDuration(pos.x()) - vxtf::secondsToDuration(timeOffset);
    QwtText text(vxtf::clockText(t) + QStringLiteral(" / ") + QString::number(frequency, 'f', 2)
                 + QStringLiteral(" Hz"));
    text.setBackgroundBrush(QBrush(QColor(0, 0, 0, 160)));
    return text;
}

VireonixTFPlot::VireonixTFPlot(QWidget* parent) : QwtPlot(parent) {}

// Only objects the plot keeps for itself are deleted here. The spectrogram, its data and colour
// map, the scale draws and the tracker's state machine were handed to Qwt objects that delete
// them. The panner, magnifier and picker are children of the canvas; deleting them now, while the
// canvas still exists, also takes them off its child list.
VireonixTFPlot::~VireonixTFPlot()
{
    delete panner;
    delete magnifier;
    delete picker;
    delete frequencyScaleDiv;
}

void VireonixTFPlot::applyTitle(const QFont& font)
{
    setAxisFont(QwtPlot::yLeft, font);
    QwtText text(title);
    text.setFont(font);
    text.setRenderFlags(Qt::AlignCenter);
    setAxisTitle(QwtPlot::yLeft, text);
}

// Returns false at the first allocation that fails, leaving the members after it unset; the later
// methods therefore test their pointers before use.
bool VireonixTFPlot::init()
{
    QFont font;
    font.setPointSize(11);
    font.setWeight(QFont::Normal);
    font.setCapitalization(QFont::SmallCaps);
    QwtText text(title);
    text.setFont(font);
    text.setRenderFlags(Qt::AlignCenter);
    setAxisTitle(QwtPlot::yLeft, text);
    replot();
    initializeLayout();
    // Neither scale draw exists yet, so this only stores the size; initializeXAxis() and
    // initializeYAxis() apply it when they create them.
    setScaleFontSize(10);

    magnifier = new (std::nothrow) VireonixTFPlotMagnifier(canvas());
    if (!magnifier) {
        qCritical().noquote() << "VireonixTFPlot::init() - new TFPlotXMagnifier(this) not succeeded.";
        return false;
    }
    // Zoom and pan affect time only. Both tools are disabled for mouse input and are driven from
    // code, through rescale(), moveBy() and moveToTime().
    magnifier->setAxisEnabled(QwtPlot::xBottom, true);
    magnifier->setAxisEnabled(QwtPlot::yLeft, false);
    magnifier->setMouseButton(Qt::NoButton);
    magnifier->setEnabled(false);
    panner = new (std::nothrow) VireonixTFPlotPanner(canvas());
    if (!panner) {
        qCritical().noquote() << "VireonixTFPlot::init() - new TFPlotPanner(this) not succeeded.";
        return false;
    }
    panner->setAxisEnabled(QwtPlot::yLeft, false);
    panner->setAxisEnabled(QwtPlot::yRight, false);
    panner->setAxisEnabled(QwtPlot::xBottom, true);
    panner->setMouseButton(Qt::NoButton);
    panner->setEnabled(false);
    panner->setAttribute(Qt::WA_MouseTracking);
    if (!createSpectrogram()) {
        qCritical().noquote() << "VireonixTFPlot::init() - Function createSpectrogramm() returned with error.";
        return false;
    }
    picker = new (std::nothrow) VireonixFrequencyPicker(this, canvas());
    if (!picker) {
        qCritical().noquote() << "VireonixTFPlot::init() - new FrequencyPicker() not succeeded.";
        return false;
    }
    trackerMachine = new (std::nothrow) QwtPickerTrackerMachine();
    if (!trackerMachine) {
        qCritical().noquote() << "VireonixTFPlot::init() - new QwtPickerTrackerMachine() not succeeded.";
        return false;
    }
    trackerMachine->setState(0);
    // The picker takes ownership of the state machine, so trackerMachine must not be deleted
    // separately.
    picker->setStateMachine(trackerMachine);
    picker->setTrackerPen(QPen(Qt::green));
    picker->setRubberBandPen(QPen(Qt::darkMagenta));
    picker->setRubberBand(QwtPicker::CrossRubberBand);
    picker->setTrackerMode(QwtPicker::AlwaysOn);
    return true;
}

bool VireonixTFPlot::createSpectrogram()
{
    spectrogram = new (std::nothrow) QwtPlotSpectrogram(QString());
    if (!spectrogram) {
        qCritical().noquote() << "VireonixTFPlot::createSpectrogramm - dynamic allocation of QwtPlotSpectrogram() failed.";
        return false;
    }
    // Zero lets Qwt use the system's ideal number of threads for rendering.
    spectrogram->setRenderThreadCount(0);
    auto* colorMap = new (std::nothrow) VireonixColorMap();
    if (!colorMap) {
        qCritical().noquote() << "VireonixTFPlot::createSpectrogram - dynamic allocation of VireonixColorMap() failed.";
        return false;
    }
    spectrogram->setColorMap(colorMap);
    // The matrix is replaced inside the same data object, which a cached image would not notice,
    // so the image is rendered anew at each paint.
    spectrogram->setCachePolicy(QwtPlotRasterItem::NoCache);
    rasterData = new (std::nothrow) VireonixSpectrogramData();
    if (!rasterData) {
        qCritical().noquote() << "VireonixTFPlot::createSpectrogram - dynamic allocation of SpectrogramData() failed.";
        return false;
    }
    // A single zero cell keeps the matrix valid until real values arrive.
    rasterData->setValueMatrix(QVector<double>{0.0}, 1);
    // The spectrogram now owns the data; rasterData stays as a plain pointer for later updates and
    // is valid as long as the spectrogram lives.
    spectrogram->setData(rasterData);
    spectrogram->attach(this);
    return true;
}

void VireonixTFPlot::initializeLayout()
{
    setBackgroundColor(QColor(166, 166, 166));
    setAttribute(Qt::WA_MouseTracking);
    canvas()->setAttribute(Qt::WA_MouseTracking);
    if (QwtScaleWidget* bottom = axisWidget(QwtPlot::xBottom)) {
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
    QFont font = axisFont(QwtPlot::yLeft);
    font.setPointSize(10);
    setAxisFont(QwtPlot::yLeft, font);
    for (int axis : {QwtPlot::yLeft, QwtPlot::xBottom}) {
        if (QwtScaleWidget* w = axisWidget(axis)) {
            // Without border distance, spacing and margin the scales can line up with the canvas
            // edges, so that ticks sit at the rows and times they mark.
            w->setMinBorderDist(0, 0);
            w->setSpacing(0);
            w->setMargin(0);
        }
    }
    if (QwtScaleWidget* right = axisWidget(QwtPlot::yRight)) {
        right->setMargin(0);
        right->scaleDraw()->setMinimumExtent(0);
    }
    canvas()->setContentsMargins(0, 0, 0, 6);
    replot();
}

// Takes effect once; later calls return at once, even with another window. The limits, the time
// scale and the tracker all copy dataBegin here, so setDataRange() must come before it.
void VireonixTFPlot::initializeXAxis(int columns, double windowSeconds)
{
    if (xAxisInitialized)
        return;
    timeScaleDraw = new VireonixTFTimeScaleDraw();
    if (scaleFontSize != 0)
        timeScaleDraw->setFontPointSize(scaleFontSize);
    shownBegin = dataBegin;
    shownEnd = dataBegin.is_special() ? dataBegin : dataBegin + pt::seconds(static_cast<long>(windowSeconds));
    // Sub-second part of the begin time: 10:00:00.25 gives 250000 microseconds and so 0.25. A
    // special time has no time of day to read, so it gets 0.
    const float fraction = dataBegin.is_special()
        ? 0.0f
        : static_cast<float>(dataBegin.time_of_day().total_microseconds() % 1000000) / 1000000.0f;
    timeOffset = static_cast<double>(fraction);
    const double lower = timeOffset;
    // Panning and zooming are given a range that reaches 60 months past the begin of the data.
    const double upper = timeOffset + vxtf::secondsUntilMonthsLater(dataBegin, 60);
    for (VireonixTFPlotPanner* p : {panner}) {
        if (p) {
            p->lowerLimit = lower;
            p->upperLimit = upper;
        }
    }
    if (magnifier) {
        magnifier->lowerLimit = lower;
        magnifier->upperLimit = upper;
    }
    enableAxis(QwtPlot::xBottom, false);
    setAxisAutoScale(QwtPlot::xBottom, false);
    // The last argument is the major step in seconds. Integer division makes it 11 for 600 columns
    // and 1 for 59; the added 1 keeps it from being 0, which would make Qwt choose a step itself.
    setAxisScale(QwtPlot::xBottom, timeOffset, timeOffset + windowSeconds, columns / 60 + 1);
    updateAxes();
    timeScaleDraw->setTickLength(QwtScaleDiv::MediumTick, 0);
    timeScaleDraw->setReferenceTime(dataBegin);
    timeScaleDraw->setTimeOffset(timeOffset);
    setAxisScaleDraw(QwtPlot::xBottom, timeScaleDraw);
    if (rasterData) {
        rasterData->setInterval(Qt::XAxis, QwtInterval(timeOffset, timeOffset + windowSeconds));
        rasterData->setInterval(Qt::YAxis, QwtInterval(0, std::max(0, numRows - 1)));
    }
    if (picker) {
        picker->dataBegin = dataBegin;
        picker->timeOffset = timeOffset;
    }
    updateAxes();
    replot();
    xAxisInitialized = true;
}

// The existing scale draw serves as the "already done" mark, so a second call returns true and
// ignores its labels.
bool VireonixTFPlot::initializeYAxis(QList<QString> labels)
{
    if (frequencyScaleDraw)
        return true;
    frequencyLabels = std::move(labels);
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, numRows - 1, 0);
    frequencyScaleDraw = new (std::nothrow) VireonixScaleDrawFreqY(scaleFontSize != 0 ? scaleFontSize : 7);
    if (!frequencyScaleDraw) {
        qCritical().noquote() << "VireonixTFPlot::initializeYAxis - not able to allocate object.";
        return false;
    }
    frequencyScaleDraw->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAxisScaleDraw(QwtPlot::yLeft, frequencyScaleDraw);
    frequencyScaleDraw->setMinimumExtent(55);
    if (!frequencyScaleDiv) {
        // The tick lists are minor, medium and major, in that order. The major ticks at 0, 16, 32
        // and 48 are the rows VireonixScaleDrawFreqY::label() has texts for, and 54 closes the
        // scale at the top. This division replaces the range given to setAxisScale() above.
        frequencyScaleDiv = new (std::nothrow) QwtScaleDiv(0.0, 54.0, QList<double>{0.0}, QList<double>{0.0},
                                                          QList<double>{0.0, 16.0, 32.0, 48.0, 54.0});
        if (!frequencyScaleDiv) {
            qCritical().noquote() << "VireonixTFPlot::initializeYAxis - not able to allocate object.";
            return false;
        }
    }
    setAxisScaleDiv(QwtPlot::yLeft, *frequencyScaleDiv);
    return true;
}

// Moves the window so that it starts at the given time, as far as the limits allow. Does nothing
// before initializeXAxis().
void VireonixTFPlot::moveToTime(pt::ptime begin, int columns)
{
    if (!xAxisInitialized)
        return;
    // The move is relative to what is shown now: from 12:00:00 to 12:00:30 is a delta of 30,
    // passed to the panner as -30. If either time is special, the delta is 0 and the window stays.
    const double delta = begin.is_special() || shownBegin.is_special() ? 0.0 : vxtf::durationSeconds(begin - shownBegin);
    if (panner)
        panner->moveWithinLimits(-delta, columns / 60 + 1);
    // The panner may stop at a limit, so the shown times come from the axis and not from the
    // requested begin.
    const QwtInterval bounds = axisInterval(QwtPlot::xBottom);
    const double lower = bounds.minValue() - timeOffset;
    const double upper = bounds.maxValue() - timeOffset;
    shownBegin = dataBegin + vxtf::secondsToDuration(lower);
    shownEnd = dataBegin + vxtf::secondsToDuration(upper);
    if (rasterData)
        rasterData->setInterval(Qt::XAxis, QwtInterval(lower, upper));
}

void VireonixTFPlot::setSpectrogramValues(QList<double> values, int columns)
{
    setSpectrogramValues(values.toVector(), columns);
}

// Expects the values row by row, with the given number of columns in each; Qwt derives the row
// count, so 33000 values at 600 columns make 55 rows. The columns are spread evenly over the time
// range the axis shows, so move or zoom first and then pass the matching values.
void VireonixTFPlot::setSpectrogramValues(QVector<double> values, int columns)
{
    const QwtInterval bounds = axisInterval(QwtPlot::xBottom);
    if (rasterData) {
        rasterData->setInterval(Qt::XAxis, QwtInterval(bounds.minValue() - timeOffset, bounds.maxValue() - timeOffset));
        numColumns = columns;
        // Zero columns, or too few values for one full row, would leave no usable matrix, so the
        // single zero cell is put back.
        if (columns > 0 && values.size() >= columns)
            rasterData->setValueMatrix(values, columns);
        else
            rasterData->setValueMatrix(QVector<double>{0.0}, 1);
    }
    replot();
}

// The colours cover the 20 units below the maximum: 60 gives 40 to 60. Values outside take the
// colour of the nearer end.
void VireonixTFPlot::setMaxIntensity(int maxIntensity)
{
    if (rasterData)
        rasterData->setInterval(Qt::ZAxis, QwtInterval(maxIntensity - 20, maxIntensity));
    replot();
}

// A positive delta shows later times. The step uses the column count of the last
// setSpectrogramValues() call. The matrix itself is not changed, so new values have to follow.
void VireonixTFPlot::moveBy(double deltaSec)
{
    if (panner)
        panner->moveWithinLimits(-deltaSec, numColumns / 60 + 1);
    updateShownTimes();
}

void VireonixTFPlot::rescale(int zoomIndex, double anchor, std::map<int, double> zoomLevels, int columns)
{
    if (magnifier) {
        magnifier->zoomLevels = std::move(zoomLevels);
        magnifier->zoomToLevel(zoomIndex, anchor, columns);
    }
    updateShownTimes();
}

void VireonixTFPlot::updateShownTimes()
{
    // With a shift of 0.25 and an axis from 10.25 to 70.25, the shown range is 10 to 70 seconds
    // after dataBegin.
    const QwtInterval bounds = axisInterval(QwtPlot::xBottom);
    shownBegin = dataBegin + vxtf::secondsToDuration(bounds.minValue() - timeOffset);
    shownEnd = dataBegin + vxtf::secondsToDuration(bounds.maxValue() - timeOffset);
}

void VireonixTFPlot::setTitleFontSize(int size)
{
    QFont font;
    font.setPointSize(size);
    font.setWeight(QFont::Normal);
    font.setCapitalization(QFont::SmallCaps);
    applyTitle(font);
    replot();
}

void VireonixTFPlot::setScaleFontSize(int size)
{
    scaleFontSize = size;
    if (timeScaleDraw)
        timeScaleDraw->setFontPointSize(size);
    if (frequencyScaleDraw) {
        frequencyScaleDraw->labelPointSize = size;
        if (QwtScaleWidget* w = axisWidget(QwtPlot::yLeft))
            w->update();
    }
}

void VireonixTFPlot::setBackgroundColor(QColor color)
{
    setAutoFillBackground(true);
    for (QWidget* w : std::initializer_list<QWidget*>{axisWidget(QwtPlot::xBottom), axisWidget(QwtPlot::yLeft), canvas(), this}) {
        if (!w)
            continue;
        QPalette p = w->palette();
        // Setting all three groups keeps the colours the same when the window loses focus or the
        // widget is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::WindowText, color);
            p.setColor(group, QPalette::Window, color);
            p.setColor(group, QPalette::WindowText, Qt::black);
            p.setColor(group, QPalette::Text, Qt::black);
        }
        w->setPalette(p);
    }
    setCanvasBackground(color);
    replot();
}

// Only stores the times; an axis that is already set up keeps its old begin time, limits and
// shift.
void VireonixTFPlot::setDataRange(pt::ptime begin, pt::ptime end)
{
    dataBegin = begin;
    dataEnd = end;
}

// The labels are indexed by row and must be plain numbers such as "0.5"; a text with a unit does
// not parse and gives 0. Rows outside the list, or an empty list, give 0 as well, which the
// tracker shows as 0.00 Hz.
double VireonixTFPlot::frequencyAtRow(int row) const
{
    if (frequencyLabels.isEmpty() || row < 0 || row >= frequencyLabels.size())
        return 0.0;
    return frequencyLabels.at(row).toDouble();
}
