/*
 * Provides the common ground of the trend plots: look, time axis, navigation, data reader, info
 * overlay and red bars for calculation errors. The x axis counts seconds and is tied to real time
 * by recordingBegin and hourOffset. Zooming and panning move the axis first; selectionBegin and
 * selectionEnd are then read back from it, and loadResultsForSelection() runs if they changed or
 * needsReload is set. setPatient() has to come before init(), which passes the patient and
 * connection on to the reader.
 */
#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <resultreader/ResultReader.h>

#include "TrendLayoutSupport.h"

#include <QDebug>
#include <QFontMetrics>
#include <QIcon>
#include <QPushButton>

#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

namespace pt = boost::posix_time;

// Common settings for shape items, used for the patterns of the marker plot as well as the error
// bars here. A render thread count of 0 lets Qwt choose a number that suits the machine.
void setupTrendShapeItem(QwtPlotShapeItem* item)
{
    item->setTitle(QString());
    item->setItemAttribute(QwtPlotItem::Legend, true);
    item->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    item->setRenderThreadCount(0);
}

VireonixPlotBase::VireonixPlotBase(QWidget* parent) : QwtPlot(parent)
{
}

VireonixPlotBase::~VireonixPlotBase()
{
    // The overlay is a child of overlayHost, or has no parent at all, so Qt would not delete it
    // together with this plot.
    delete overlayInfoWidget.data();
    for (QwtPlotShapeItem* item : calculationErrorItems) {
        item->detach();
        delete item;
    }
    if (grid) {
        grid->detach();
        delete grid;
    }
}

// Depends on hourOffset and recordingBegin, as xOf() does, so results are meaningful only after
// initializeXAxis() has set the offset.
pt::ptime VireonixPlotBase::timeAt(double x) const
{
    return trendaxis::timeAtAxisValue(recordingBegin, hourOffset, x);
}

double VireonixPlotBase::xOf(const pt::ptime& t) const
{
    return trendaxis::axisValue(recordingBegin, hourOffset, t);
}

// Gives an empty list without a patients watcher, a patient or a valid recording begin. A negative
// patientID means no patient, the state resetPlot() leaves behind.
std::vector<QRectF> VireonixPlotBase::recordedBlocks() const
{
    if (!dbPatientsWatcher || patientID < 0 || recordingBegin.is_special())
        return {};
    return trendaxis::mergedFileBlocks(dbPatientsWatcher->getPatientFileList(patientID, false, true), recordingBegin,
                                       hourOffset, 0.0);
}

void VireonixPlotBase::applyTrendLook(bool toPlot)
{
    QPalette pal = palette();
    // The colours are set for each colour group, so the plot looks the same when its window is
    // inactive or disabled.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        pal.setColor(group, QPalette::Window, QColor(225, 225, 225));
        pal.setColor(group, QPalette::WindowText, QColor(Qt::gray));
        pal.setColor(group, QPalette::Text, QColor(Qt::black));
    }
    if (QwtScaleWidget* w = axisWidget(QwtPlot::yLeft))
        w->setPalette(pal);
    if (QwtScaleWidget* w = axisWidget(QwtPlot::xBottom))
        w->setPalette(pal);
    canvas()->setPalette(pal);
    if (toPlot)
        setPalette(pal);
    setCanvasBackground(QColor(225, 225, 225));
    // canvas() returns a plain QWidget, and these settings exist only on QwtPlotCanvas, hence the
    // checked cast.
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas())) {
        c->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        c->setFrameShadow(QFrame::Plain);
        c->setFrameShape(QFrame::NoFrame);
    }
    trendAlignCanvas(this, false);
}

// Passes the allowed x range and the zoom levels to both navigation helpers. zoomLevels must be
// filled before this call, or the helpers get an outdated table.
void VireonixPlotBase::setNavigationBounds(double minX, double maxX)
{
    if (panner) {
        panner->minX = minX;
        panner->maxX = maxX;
        panner->zoomLevels = zoomLevels;
    }
    if (magnifier) {
        magnifier->minX = minX;
        magnifier->maxX = maxX;
        magnifier->zoomLevels = zoomLevels;
    }
}

// Takes the selection from the axis rather than from the requested values, so that it matches what
// is visible after the panner or magnifier has moved the axis.
void VireonixPlotBase::selectionFromAxis()
{
    const QwtScaleDiv& div = axisScaleDiv(QwtPlot::xBottom);
    selectionBegin = timeAt(div.lowerBound());
    selectionEnd = timeAt(div.upperBound());
}

// Shows width seconds from lo on both time axes, with six major steps per window of the current
// zoom level: a level of 3600 s gives a step every 600 s. If zoomIndex has no entry, the width
// itself is divided instead.
void VireonixPlotBase::setTimeAxes(double lo, double width)
{
    const auto level = zoomLevels.find(zoomIndex);
    const double step = level != zoomLevels.end() ? level->second / 6.0 : width / 6.0;
    setAxisScale(QwtPlot::xBottom, lo, lo + width, step);
    setAxisScale(QwtPlot::xTop, lo, lo + width, step);
    // setAxisScale() only stores the new range; updateAxes() brings the scale divisions up to
    // date, which selectionFromAxis() reads.
    updateAxes();
}

double VireonixPlotBase::xValueAtPixel(double px) const
{
    return canvasMap(QwtPlot::xBottom).invTransform(px);
}

// Sets up the plot for the current patient and may be called again. Helpers, grid, reader and info
// button are created once and kept, while the overlay widget is replaced each time. Without a
// markers watcher the patients and sessions watchers are null too, and the methods that use them
// test for that.
bool VireonixPlotBase::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    markersWatcher = markers;
    dbPatientsWatcher = markers ? markers->dbPatientsWatcher : nullptr;
    sessionsWatcher = markers ? markers->dbSessionsWorkedUpWatcher : nullptr;
    nocturnalSleepsWatcher = sleeps;

    applyTrendLook(true);

    if (!panner) {
        panner = new VireonixPlotPanner(canvas());
        panner->setAxisEnabled(QwtPlot::yLeft, false);
        panner->setAxisEnabled(QwtPlot::yRight, false);
        panner->setAxisEnabled(QwtPlot::xTop, false);
        panner->setAxisEnabled(QwtPlot::xBottom, true);
        // No mouse button starts a pan, and the panner is disabled for direct input. Movement
        // comes through panBy() calls from this class.
        panner->setMouseButton(Qt::NoButton);
        panner->setEnabled(false);
        panner->setMouseTracking(true);
    }
    if (!magnifier) {
        magnifier = new VireonixPlotMagnifier(canvas());
        magnifier->setAxisEnabled(QwtPlot::xBottom, true);
        magnifier->setAxisEnabled(QwtPlot::xTop, false);
        magnifier->setAxisEnabled(QwtPlot::yLeft, false);
        magnifier->setAxisEnabled(QwtPlot::yRight, false);
        magnifier->setMouseButton(Qt::NoButton);
        magnifier->setEnabled(false);
    }
    // Switches all axes off first; initializeYAxis() then turns the left one on again, so it has
    // to run after this loop.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    if (!grid) {
        grid = new QwtPlotGrid();
        QPen major(QColor(Qt::gray), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        QPen minor(QColor(Qt::lightGray), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        major.setCosmetic(true);
        minor.setCosmetic(true);
        grid->setMajorPen(major);
        grid->setMinorPen(minor);
        grid->attach(this);
        // Vertical grid lines stay off, leaving horizontal ones for major and minor steps.
        grid->enableX(false);
        grid->enableXMin(false);
        grid->enableY(true);
        grid->enableYMin(true);
    }
    QFont font = axisFont(QwtPlot::yLeft);
    font.setPointSize(10);
    setAxisFont(QwtPlot::yLeft, font);
    yAxisExtent = QFontMetrics(axisWidget(QwtPlot::yLeft)->font())
                      .horizontalAdvance(QStringLiteral("999 ") + QChar(0x03BC) + QStringLiteral("V")) +
                  25;

    if (!initializeYAxis()) {
        qCritical().noquote() << "VireonixPlotBase::init - Called function initializeYAxis() returned with error.";
        return false;
    }
    if (!initializeXAxis()) {
        qCritical().noquote() << "VireonixPlotBase::init - Called function initializeXAxis() returned with error.";
        return false;
    }
    if (!dataReader)
        dataReader = std::make_unique<ResultReader>();
    // The reader outlives a change of patient, so these fields are refreshed on each call, before
    // its init() uses them.
    dataReader->shareThreadConnection = true;
    dataReader->dbConnectionArgs = connectionArgs;
    dataReader->patientID = patientID;
    dataReader->referenceBegin = recordingBegin;
    dataReader->referenceEnd = recordingEnd;
    if (!dataReader->init(markersWatcher, nocturnalSleepsWatcher)) {
        qCritical().noquote() << "VireonixPlotBase::init - Called function dataReader->init() returned with error.";
        return false;
    }
    if (!overlayInfoWidgetBtn) {
        // As a child of the canvas the button is positioned in canvas coordinates and deleted with
        // it.
        overlayInfoWidgetBtn = new QPushButton(canvas());
        overlayInfoWidgetBtn->setObjectName(QStringLiteral("overlayInfoWidgetBtn"));
        if (!connect(overlayInfoWidgetBtn, SIGNAL(clicked()), this, SLOT(slot_overlayInfoWidgetBtnPressed()))) {
            qCritical().noquote() << "VireonixPlotBase::init() -> not all signal/slot connections successful. ";
            return false;
        }
    }
    overlayInfoWidgetBtn->setFixedSize(28, 28);
    overlayInfoWidgetBtn->setIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/infoWidget.png")));
    overlayInfoWidgetBtn->setIconSize(QSize(28, 28));
    overlayInfoWidgetBtn->setStyleSheet(QStringLiteral(
        "QPushButton{background-color: transparent; border-color: transparent;border-style: outset;color: transparent;}"));
    overlayInfoWidgetBtn->setFlat(true);
    overlayInfoWidgetBtn->setMouseTracking(true);
    overlayInfoWidgetBtn->move(canvas()->width() - overlayInfoWidgetBtn->width(), 0);
    overlayInfoWidgetBtn->show();

    // Starts at the parent and climbs up to two levels higher, so the overlay can be centred over
    // a larger area than this plot. With a shallower widget tree the host ends up null, and the
    // overlay then has no parent.
    QWidget* host = parentWidget();
    for (int i = 0; i < 2 && host; ++i)
        host = host->parentWidget();
    overlayHost = host;
    // A fresh, empty overlay is made on each init() so that a derived class can fill it without
    // meeting the contents of the previous one.
    delete overlayInfoWidget.data();
    overlayInfoWidget = new QWidget(overlayHost);
    overlayInfoWidget->setWindowFlags(overlayInfoWidget->windowFlags() | Qt::CustomizeWindowHint);
    overlayInfoWidget->hide();
    replot();
    return true;
}

bool VireonixPlotBase::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0.0, 1.0);
    return true;
}

// Starts the view at the beginning of the recording with the width of zoom level 6. The order
// matters: zoomLevels and hourOffset must be known before the navigation bounds and the axes are
// set from them.
bool VireonixPlotBase::initializeXAxis()
{
    setAxisAutoScale(QwtPlot::xBottom, false);
    selectionBegin = recordingBegin;
    // The plot takes ownership of the scale draw, so it is created once and not deleted here.
    if (!xScaleDraw) {
        xScaleDraw = new EmptyTimeDateScaleDraw();
        xScaleDraw->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
        xScaleDraw->setTickLength(QwtScaleDiv::MediumTick, 0);
        setAxisScaleDraw(QwtPlot::xBottom, xScaleDraw);
    }
    zoomLevels = trendaxis::trendZoomLevels();
    const double width6 = zoomLevels[6];
    // Without a valid recording begin no duration is added, and both ends of the selection stay
    // special.
    selectionEnd = recordingBegin.is_special() ? recordingBegin
                                               : recordingBegin + trendaxis::secondsToDuration(width6);
    hourOffset = trendaxis::hourOffsetOf(recordingBegin);
    // Navigation may reach from the start of the recording to 60 months later.
    setNavigationBounds(hourOffset, hourOffset + monthSpanSeconds(60));
    setTimeAxes(hourOffset, width6);
    return true;
}

// Only stores the values; the reader receives them in init().
void VireonixPlotBase::setPatient(const DBConnectionArgs& args, int patientId)
{
    connectionArgs = args;
    patientID = patientId;
}

// Loads the current window without comparing it to the last one and leaves needsReload as it is.
bool VireonixPlotBase::refreshDataForCurrentSelection()
{
    if (!loadResultsForSelection(selectionBegin, selectionEnd)) {
        qCritical().noquote()
            << "VireonixPlotBase::refreshDataForCurrentSelection() - Function loadResultsForSelection() returned with error.";
        return false;
    }
    return true;
}

// Changes the zoom level around the anchor and loads data only if the visible window really
// changed or an earlier load is still owed.
bool VireonixPlotBase::rescalePlot(int zoom, double anchor)
{
    zoomIndex = zoom;
    if (magnifier)
        magnifier->zoomToLevel(zoom, anchor);
    const pt::ptime oldBegin = selectionBegin, oldEnd = selectionEnd;
    selectionFromAxis();
    if (!needsReload && oldBegin == selectionBegin && oldEnd == selectionEnd)
        return true;
    if (!loadResultsForSelection(selectionBegin, selectionEnd)) {
        qCritical().noquote() << "VireonixPlotBase::rescalePlot() - Function loadResultsForSelection() returned with error.";
        // The window already counts as the current selection, so without this flag the next call
        // with the same window would see no change and skip the retry.
        needsReload = true;
        return false;
    }
    needsReload = false;
    return true;
}

// Moves the window so that it starts at begin. The end is ignored, because the width follows from
// the zoom level.
bool VireonixPlotBase::updateSelection(pt::ptime begin, pt::ptime)
{
    updateOverlayGeometry();
    // panBy() takes the shift with the opposite sign: going from 10:00:00 to 10:00:30 passes -30.
    if (panner && !begin.is_special() && !selectionBegin.is_special())
        panner->panBy(-static_cast<double>((begin - selectionBegin).total_microseconds()) / 1e6, zoomIndex);
    const pt::ptime oldBegin = selectionBegin, oldEnd = selectionEnd;
    selectionFromAxis();
    if (needsReload || oldBegin != selectionBegin || oldEnd != selectionEnd) {
        if (!loadResultsForSelection(selectionBegin, selectionEnd)) {
            qCritical().noquote()
                << "VireonixPlotBase::updateSelection() - Function loadResultsForSelection() returned with error.";
            needsReload = true;
            return false;
        }
        needsReload = false;
    }
    return true;
}

// Moves the axis and the selection but loads nothing. Since the selection is already updated, a
// later updateSelection() to the same window sees no change; refreshDataForCurrentSelection()
// loads it regardless.
void VireonixPlotBase::moveBySeconds(double seconds)
{
    if (panner)
        panner->panBy(-seconds, zoomIndex);
    selectionFromAxis();
}

double VireonixPlotBase::monthSpanSeconds(int months) const
{
    return trendaxis::monthSpanSeconds(recordingBegin, months);
}

// Reloads when newly computed results may concern the visible window, and otherwise returns true
// without any work. The same holds when the reader or the sessions watcher is absent.
bool VireonixPlotBase::requestPluginUpdate()
{
    if (!dataReader || !sessionsWatcher)
        return true;
    // True for inside means that processing has reached a point strictly within the window, so its
    // remaining part may still be filling up.
    const pt::ptime processedEnd = sessionsWatcher->getProcessedEndTime();
    const bool inside = !processedEnd.is_special() && !selectionBegin.is_special() && !selectionEnd.is_special() &&
                        selectionBegin < processedEnd && processedEnd < selectionEnd;
    const qint64 width = (selectionBegin.is_special() || selectionEnd.is_special())
                             ? 0
                             : (selectionEnd - selectionBegin).total_seconds();
    // Fewer loaded samples than seconds in the window also cause a reload: 3000 samples in a
    // window of 3600 s are not enough. With a special begin or end the width is 0, so a count of
    // zero or more does not trigger this.
    if (ResultReader::lastLoadedSampleCount < width || inside) {
        if (!loadResultsForSelection(selectionBegin, selectionEnd)) {
            qCritical().noquote()
                << "VireonixPlotBase::requestPluginUpdate() - Function loadResultsForSelection() returned with error.";
            return false;
        }
    }
    return true;
}

bool VireonixPlotBase::resetPlot()
{
    if (dataReader && !dataReader->reset()) {
        qCritical().noquote() << "VireonixPlotBase::resetPlot() - function dataReader->reset() returned with error.";
        return false;
    }
    // Forces the next zoom or move to load even if the window stays the same.
    needsReload = true;
    patientID = -1;
    zoomIndex = 6;
    replot();
    return true;
}

// Collects the time spans of this patient's files that are in the state held by
// useSleepCalculationState, and ignores updates for other patients. It draws nothing itself;
// updateCalculationErrorItems() turns the spans into bars.
void VireonixPlotBase::slot_obtainUnderlyingDataInformation(QSet<int>, QSet<int> updated)
{
    if (!updated.contains(patientID))
        return;
    if (!dbPatientsWatcher) {
        qCritical().noquote() << "VireonixPlotBase::slot_obtainUnderlyingDataInformation - dbPatientsWatcher is NULL.";
        return;
    }
    calculationErrorPeriods.clear();
    // Files without a valid start time are left out, because they have no place on the time axis.
    for (const s_fileInfo& f : dbPatientsWatcher->getPatientFilesInState(patientID, useSleepCalculationState)) {
        if (f.startTime.is_special())
            continue;
        calculationErrorPeriods.append(
            qMakePair(f.startTime, f.startTime + trendaxis::secondsToDuration(trendaxis::fileSeconds(f))));
    }
}

// Rebuilds the error bars from scratch for the current selection. The old items must be deleted
// here, since the list is their only record in this class.
void VireonixPlotBase::updateCalculationErrorItems(double y, double height)
{
    for (QwtPlotShapeItem* item : calculationErrorItems) {
        item->detach();
        delete item;
    }
    calculationErrorItems.clear();
    for (const auto& period : calculationErrorPeriods) {
        // Keeps spans that overlap the window; touching is not enough. A span from 10:00 to 10:05
        // gets no bar in a window that starts at 10:05.
        if (period.first < selectionEnd && selectionBegin < period.second)
            addCalculationErrorItemToPlot(period.first, period.second, y, height);
    }
}

// Adds one opaque red bar, its x from xOf() and its width in seconds. The item goes into
// calculationErrorItems, through which it is later deleted.
bool VireonixPlotBase::addCalculationErrorItemToPlot(pt::ptime begin, pt::ptime end, double y, double height)
{
    auto* item = new QwtPlotShapeItem();
    setupTrendShapeItem(item);
    const double w = static_cast<double>((end - begin).total_microseconds()) / 1e6;
    item->setShape(createPlotShapePath(0, QPointF(xOf(begin), y), QSizeF(w, height)));
    item->setZ(100);
    item->setPen(QPen(Qt::NoPen));
    item->setBrush(QBrush(QColor(255, 0, 0, 255), Qt::SolidPattern));
    if (item->plot() != this)
        item->attach(this);
    calculationErrorItems.append(item);
    return true;
}

// Toggles the overlay after asking for all overlays to be closed. The hidden state is read after
// the signal, so if a receiver has just hidden this overlay, the click shows it again.
void VireonixPlotBase::slot_overlayInfoWidgetBtnPressed()
{
    emit sig_closeAllOverlays();
    if (!overlayInfoWidget)
        return;
    overlayInfoWidget->setVisible(overlayInfoWidget->isHidden());
}

void VireonixPlotBase::slot_closeInfoWidgetBtnPressed()
{
    if (overlayInfoWidget)
        overlayInfoWidget->hide();
}

// Keeps the info button in the upper right corner of the canvas and the overlay in the middle of
// its host. For a host 1000 pixels wide and an overlay of 433, x becomes 500 - 216 = 284. Without
// a host the overlay is not moved.
void VireonixPlotBase::updateOverlayGeometry()
{
    if (overlayInfoWidgetBtn)
        overlayInfoWidgetBtn->move(canvas()->width() - overlayInfoWidgetBtn->width(), 0);
    if (overlayInfoWidget && overlayHost)
        overlayInfoWidget->move(overlayHost->width() / 2 - overlayInfoWidget->width() / 2,
                                overlayHost->height() / 2 - overlayInfoWidget->height() / 2);
}

void VireonixPlotBase::resizeEvent(QResizeEvent* event)
{
    updateOverlayGeometry();
    QwtPlot::resizeEvent(event);
}
