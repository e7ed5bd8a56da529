/*
 * Draws the background frequency trend as a colour raster on a plot whose left axis runs from 0 to
 * 100 percent. Set-up goes through init and the two axis initialisers, which create the
 * spectrogram and fill it with a zero matrix until results arrive. A load then has dataReader
 * fetch the selection, checks the matrix it finds there, sets the raster's intervals and hands
 * over a copy of the cells with gaps blanked. The spectrogram and its data are shared by these
 * steps, and isFirstLoad separates the placeholder stage from loaded results.
 */
#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>

#include "TrendOverlayForm.h"

#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/DBPatientsWatcher.h>
#include <resultreader/ResultReader.h>

#include <QCoreApplication>
#include <QDebug>
#include <QPushButton>

#include <qwt_plot_grid.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace pt = boost::posix_time;

namespace {

// Serves both as the placeholder's column count and as the length of its x interval, so one column
// covers one axis unit. The two uses have to stay equal for that.
constexpr int kPlaceholderColumns = 40320;

} // namespace

// Stops sit at 0.05 to 0.95, and with the two end colours they give 21 fixed points. On a z range
// of 0 to 20 a whole code therefore lands on one of them: code 6 is at 6 / 20 = 0.30, which is i =
// 5, the palest orange. With another z range the codes fall between stops and get mixed colours.
ColorMap::ColorMap() : QwtLinearColorMap(QColor(225, 225, 225), QColor(47, 148, 249), QwtColorMap::RGB)
{
    // The hues come in groups of five, pale to strong: violet, orange, green, and four blues whose
    // fifth is the map's end colour. The order of the rows decides which code gets which hue.
    static const int stops[19][3] = {{206, 185, 253}, {181, 151, 252}, {156, 116, 251}, {132, 81, 250},
                                     {107, 46, 250},  {253, 222, 185}, {252, 205, 151}, {251, 188, 116},
                                     {250, 171, 81},  {250, 155, 46},  {222, 238, 201}, {205, 229, 174},
                                     {189, 221, 146}, {172, 212, 119}, {155, 204, 92},  {186, 219, 253},
                                     {151, 201, 252}, {116, 184, 251}, {82, 166, 250}};
    for (int i = 0; i < 19; ++i)
        addColorStop(0.05 * (i + 1), QColor(stops[i][0], stops[i][1], stops[i][2], 255));
}

// Maps the axis position, not a percentage. The major ticks are at 0 and 19, so 0 becomes "0 %"
// and 19 becomes "100 %"; a tick added between them at 0.5 or above would read "100 %" as well.
QwtText ScaleDrawFreqtrendY::label(double value) const
{
    if (value < 0.5)
        return QwtText(QString::number(value, 'g', 6) + QStringLiteral(" %"));
    return QwtText(QStringLiteral("100 %"));
}

VireonixFreqtrendPlot::VireonixFreqtrendPlot(QWidget* parent) : VireonixPlotBase(parent)
{
}

VireonixFreqtrendPlot::~VireonixFreqtrendPlot()
{
    // The axis works on its own copy of the scale division, so this one still belongs to the plot
    // object.
    delete scaleDivY;
    // The spectrogram, as an attached item, goes with the plot; a detached one here.
    if (spectrogram && spectrogram->plot() != this)
        delete spectrogram;
}

bool VireonixFreqtrendPlot::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    if (!VireonixPlotBase::init(markers, sleeps)) {
        qCritical().noquote() << "VireonixFreqtrendPlot::init() - function PlotBase::init() returned with error.";
        return false;
    }
    overlayInfoWidgetBtn->setObjectName(QStringLiteral("overlayInfoWidgetFreqtrendBtn"));
    const char* context = "freqtrendOverlayWidget";
    const QString text =
        QStringLiteral("<html><head/><body><p><span style=\" font-size:10pt; font-weight:600;\">")
        + QCoreApplication::translate(context, "Background Frequency")
        + QStringLiteral("</span><br/></p>"
                         "<table border=\"0\" style=\"background-color:#999999;\" width=\"100%\" cellspacing=\"0\">"
                         "<tr><td><table border=\"0\" width=\"100%\" cellspacing=\"2\"><tr>"
                         "<td style=\"background-color:#ffffff; padding:5px;\"><p><span style=\" font-size:10pt;\">")
        + QCoreApplication::translate(
              context,
              "This feature shows the frequency distribution of the EEG over time. Time is displayed on the x-axis. "
              "The y-axis shows the relative proportions of the four Berger frequency bands delta (&lt;4 Hz), theta "
              "(4-7.5 Hz), alpha (7.5-12.5 Hz) and beta (&gt;12.5 Hz) from 0 to 100 % in the color code shown "
              "beside. The intensity of a color stands for the amplitude level: high amplitudes are intense. When "
              "you click in the trace, the raw EEG at this time point is shown in the EEG traces below.")
        + QStringLiteral("</span></p></td><td style=\"background-color:#ffffff; padding:5px;\">"
                         "<img src=\":/file_/Resources/VireonixViewer/freqtrendLegend.png\"/></td>"
                         "</tr></table></td></tr></table></body></html>");
    buildTrendOverlayForm(overlayInfoWidget,
                          {QStringLiteral("freqtrendOverlayWidget"), QSize(474, 339), QRect(0, 0, 460, 295),
                           QStringLiteral("label"), 1},
                          text);
    // The button is looked up by object name, so the form has to be built first, and renaming the
    // button there makes init fail here.
    auto* closeBtn = overlayInfoWidget->findChild<QPushButton*>(QStringLiteral("closeBtn"));
    if (!closeBtn) {
        qCritical().noquote() << "VireonixFreqtrendPlot::init() -> findChild() returned NULL. ";
        return false;
    }
    bool ok = static_cast<bool>(
        connect(closeBtn, &QPushButton::clicked, this, &VireonixFreqtrendPlot::slot_closeInfoWidgetBtnPressed));
    // A Qt connection made twice calls its slot twice per signal, so a repeated init must not
    // connect again. The flag is cleared only after a successful connect; without a patients
    // watcher it stays set and a later init can still make the connection.
    if (isFirstInit && dbPatientsWatcher) {
        const bool files = static_cast<bool>(connect(dbPatientsWatcher, &DBPatientsWatcher::sig_patientFilesChanged,
                                                     this, &VireonixPlotBase::slot_obtainUnderlyingDataInformation));
        if (files)
            isFirstInit = false;
        ok = ok && files;
    }
    if (!ok) {
        qCritical().noquote() << "VireonixFreqtrendPlot::init() -> not all signal/slot connections successful. ";
        return false;
    }
    // Runs the slot directly for the current patient, because the signal reports only later
    // changes of the files.
    slot_obtainUnderlyingDataInformation(QSet<int>(), QSet<int>{patientID});
    return true;
}

bool VireonixFreqtrendPlot::createSpectrogramm()
{
    spectrogram = new (std::nothrow) QwtPlotSpectrogram(QString());
    if (!spectrogram) {
        qCritical().noquote()
            << "VireonixFreqtrendPlot::createSpectrogramm - dynamic allocation of QwtPlotSpectrogram() failed.";
        return false;
    }
    spectrogram->setRenderThreadCount(0);
    spectrogram->setColorMap(new ColorMap());
    spectrogram->setCachePolicy(QwtPlotRasterItem::NoCache);
    spectrogramData = new (std::nothrow) SpectrogramData();
    if (!spectrogramData) {
        qCritical().noquote()
            << "VireonixFreqtrendPlot::createSpectrogramm - dynamic allocation of SpectrogramData() failed.";
        return false;
    }
    // Cells hold colour codes, not a continuous quantity. Interpolating between code 5 and code 15
    // would give 10 and paint a hue that belongs to neither cell.
    spectrogramData->setResampleMode(QwtMatrixRasterData::NearestNeighbour);
    spectrogramData->setValueMatrix(QVector<double>{0.0}, 1);
    // The spectrogram takes ownership of the data object here. spectrogramData stays as a plain
    // pointer for later updates and must not be deleted separately.
    spectrogram->setData(spectrogramData);
    spectrogram->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    spectrogram->attach(this);
    replot();
    return true;
}

bool VireonixFreqtrendPlot::initializeXAxis()
{
    if (!VireonixPlotBase::initializeXAxis())
        return false;
    // The spectrogram is created once, before the first load; later calls reuse the existing one.
    if (isFirstLoad && !spectrogram && !createSpectrogramm()) {
        qCritical().noquote() << "VireonixFreqtrendPlot::init() - Function createSpectrogramm() returned with error.";
        return false;
    }
    if (!spectrogramData)
        return true;
    spectrogramData->setInterval(Qt::XAxis, QwtInterval(hourOffset, hourOffset + kPlaceholderColumns));
    spectrogramData->setInterval(Qt::YAxis, QwtInterval(0, placeholderRows - 1));
    spectrogramData->setInterval(Qt::ZAxis, QwtInterval(0, 20));
    // The placeholder's matrix lives in the spectrogram's data only, and goes with the first
    // loaded one.
    updateAxes();
    replot();
    // Zeros take the map's grey start colour, so the empty plot shows a plain grey area. This
    // differs from loaded results, where a zero cell is turned into a gap. Since the call replaces
    // whatever matrix was there, results appear again only after another load.
    spectrogramData->setValueMatrix(QVector<double>(placeholderRows * kPlaceholderColumns, 0.0), kPlaceholderColumns);
    replot();
    return true;
}

bool VireonixFreqtrendPlot::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0.0, 19.0);
    // The load clears isFirstLoad before it calls this method, so that call renews the scale but
    // installs no new label drawer. The axis takes ownership of the drawer.
    if (isFirstLoad) {
        auto* draw = new (std::nothrow) ScaleDrawFreqtrendY();
        if (!draw) {
            qCritical().noquote() << "VireonixFreqtrendPlot::initializeYAxis - not able to allocate object.";
            return false;
        }
        setAxisScaleDraw(QwtPlot::yLeft, draw);
    }
    if (!scaleDivY) {
        scaleDivY = new (std::nothrow) QwtScaleDiv(0.0, 19.0);
        if (!scaleDivY) {
            qCritical().noquote() << "VireonixFreqtrendPlot::initializeYAxis - not able to allocate object.";
            return false;
        }
    }
    scaleDivY->setTicks(QwtScaleDiv::MajorTick, {0.0, 19.0});
    scaleDivY->setTicks(QwtScaleDiv::MediumTick, {0.0});
    scaleDivY->setTicks(QwtScaleDiv::MinorTick, {0.0});
    scaleDivY->setInterval(0.0, 19.0);
    setAxisScaleDiv(QwtPlot::yLeft, *scaleDivY);
    // Reserves a minimum width for the labels, so that short texts such as "0 %" do not alone
    // decide where the canvas starts.
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(yAxisExtent);
    return true;
}

// Places the raster on the time axis, in seconds from xOf. It depends on the current canvas map as
// well as on the loaded data, so it has to run after a load and again after a resize.
void VireonixFreqtrendPlot::updateRasterIntervals()
{
    if (!dataReader || !spectrogramData)
        return;
    const double x0 = xOf(dataReader->loadedBegin);
    const double secondsPerColumn = dataReader->samplingRate > 0 ? 1.0 / dataReader->samplingRate : 0.0;
    const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
    const double pixel = std::abs(map.invTransform(1.0) - map.invTransform(0.0));
    // Keeps a short result at least one pixel wide. Four columns of 30 s span 120 s, but if one
    // pixel covers 600 s the raster is stretched to 600 s so that it stays visible.
    const double width = std::max(dataReader->freqtrendTimePoints * secondsPerColumn, pixel);
    spectrogramData->setInterval(Qt::XAxis, QwtInterval(x0, x0 + width));
    spectrogramData->setInterval(Qt::YAxis, QwtInterval(0, dataReader->freqtrendChannels - 1));
    // The z range ends at the channel count and the y range one below it. With 20 channels y runs
    // from 0 to 19 like the axis, while code 20 still reaches the end of the colour map.
    spectrogramData->setInterval(Qt::ZAxis, QwtInterval(0, dataReader->freqtrendChannels));
}

bool VireonixFreqtrendPlot::loadResultsForSelection(pt::ptime begin, pt::ptime end)
{
    const bool replotting = autoReplot();
    setAutoReplot(false);
    // Puts the auto-replot state back on the early returns too, so a failed load does not leave
    // the plot frozen.
    struct Restore
    {
        VireonixFreqtrendPlot* plot;
        bool state;
        ~Restore() { plot->setAutoReplot(state); }
    } restore{this, replotting};

    updateCalculationErrorItems((scaleDivY ? scaleDivY->upperBound() : 19.0) - 2.0, 2.0);
    if (!dataReader || !dataReader->loadResultsForSelection(ResultReader::Freqtrend, begin, end, false)) {
        qCritical().noquote() << "VireonixFreqtrendPlot::loadResultsForSelection() - Function "
                                 "dataReader->loadResultsForSelection() returned with error.";
        return false;
    }
    const int rows = dataReader->freqtrendChannels, columns = dataReader->freqtrendTimePoints;
    const bool values = !dataReader->freqtrendData.isEmpty() && columns > 0;
    // The negated comparison also rejects a NaN rate, which a plain "<= 0" would let through. The
    // product is formed in 64 bits because rows times columns can exceed an int. On a mismatch the
    // raster drawn so far stays as it was.
    if (values && (!(dataReader->samplingRate > 0) || !std::isfinite(dataReader->samplingRate) || rows < 1 ||
                   static_cast<qint64>(rows) * columns != dataReader->freqtrendData.size())) {
        qCritical().noquote() << "VireonixFreqtrendPlot::loadResultsForSelection() - the loaded matrix is not usable "
                                 "(rate "
                              << dataReader->samplingRate << ", " << rows << " rows, " << columns << " columns).";
        return false;
    }
    if (isFirstLoad) {
        isFirstLoad = false;
        if (!initializeYAxis()) {
            qCritical().noquote()
                << "VireonixFreqtrendPlot::loadResultsForSelection() - Function initializeYAxis() returned with error.";
            return false;
        }
        if (grid)
            grid->detach();
    }
    if (values && spectrogram) {
        updateRasterIntervals();
        if (spectrogram->plot() != this)
            spectrogram->attach(this);
        updateAxes();
        spectrogramData->setValueMatrix(cellsWithGaps(rows, columns), columns);
    } else if (spectrogram && spectrogram->plot() == this) {
        // A selection without values takes the old picture off the plot. From then on the plot no
        // longer deletes the item itself, until a later load attaches it again.
        spectrogram->detach();
    }
    setAutoReplot(replotting);
    replot();
    return true;
}

// Returns a copy of the loaded matrix, stored row by row with cell (r, c) at r * columns + c, in
// which NaN marks what is not to be painted. The reader's own data stays untouched. The caller has
// already checked the rate and the matrix size.
QVector<double> VireonixFreqtrendPlot::cellsWithGaps(int rows, int columns) const
{
    QVector<double> cells(dataReader->freqtrendData.begin(), dataReader->freqtrendData.end());
    const double nothing = std::numeric_limits<double>::quiet_NaN();
    // A cell without data (code 0) is not painted.
    for (double& cell : cells)
        if (cell == 0.0)
            cell = nothing;
    // Nor are the time steps where nothing was recorded (while the recording's files are known).
    const std::vector<QRectF> recorded = recordedBlocks();
    // No known blocks means the files are unknown, not that nothing was recorded; going on would
    // blank the whole matrix.
    if (recorded.empty())
        return cells;
    const auto runs = trendaxis::recordedRuns(recorded, xOf(dataReader->loadedBegin), 1.0 / dataReader->samplingRate,
                                              columns);
    int next = 0;
    // Blanks columns from up to, but not including, to in each row; equal bounds do nothing.
    const auto blank = [&](int from, int to) {
        for (int r = 0; r < rows; ++r)
            std::fill(cells.begin() + r * columns + from, cells.begin() + r * columns + to, nothing);
    };
    // Blanks the columns between the runs, whose two ends are both inclusive. With 10 columns and
    // runs 2-4 and 7-8 it blanks 0-1 and 5-6, and the call after the loop blanks 9. The runs must
    // be ascending and must not overlap, or from would pass to.
    for (const auto& [first, last] : runs) {
        blank(next, first);
        next = last + 1;
    }
    blank(next, columns);
    return cells;
}

void VireonixFreqtrendPlot::resizeEvent(QResizeEvent* event)
{
    QwtPlot::resizeEvent(event);
    if (!dataReader)
        return;
    setAutoReplot(false);
    updateAxes();
    // A new canvas width changes how many seconds one pixel covers, and with it the minimum raster
    // width. Before the first load the placeholder's intervals are left alone.
    if (!isFirstLoad && dataReader->freqtrendTimePoints > 0)
        updateRasterIntervals();
    replot();
    setAutoReplot(true);
}
