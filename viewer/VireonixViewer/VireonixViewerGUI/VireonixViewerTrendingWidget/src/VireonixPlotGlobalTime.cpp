/*
 * Draws a whole recording as one time strip: grey blocks where files exist, a bar for the analysed
 * part, a red bar for refused files and thin ticks for markers. The x axis counts seconds from
 * recordingBegin, shifted by globalHourOffset; slot_updateSelection() takes seconds without that
 * shift and emits absolute times. init() has to run first, with recording times, patient and mode
 * already set, because it builds axes, editor, bars and reader in that order before loading ticks.
 * Ticks are thinned to one per pixel column, so zooming and resizing reload them unless the
 * loading label is showing. With isPatientDataOverview set, no editor or selection shape is
 * created.
 */
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>

#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <QComboBox>
#include "TrendLayoutSupport.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <qwt_plot_canvas.h>
#include <qwt_plot_scaleitem.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <climits>
#include <cmath>

namespace pt = boost::posix_time;

namespace {

// Auto-replot off for a scope, the previous setting back on every way out.
class AutoReplotPause
{
public:
    // m_was is read before the body switches auto-replot off. Nested pauses therefore work: the
    // inner one restores "off", the outer one the original setting.
    explicit AutoReplotPause(QwtPlot* plot) : m_plot(plot), m_was(plot->autoReplot()) { plot->setAutoReplot(false); }
    ~AutoReplotPause() { m_plot->setAutoReplot(m_was); }

private:
    QwtPlot* m_plot;
    bool m_was;
};

// Width 0 and cosmetic keep the outline one pixel wide at every zoom level. Marker ticks depend on
// this, since their shape is only 0.001 s wide and would vanish without the outline.
QPen barPen(const QColor& c)
{
    QPen pen(c, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

VireonixPlotGlobalTime::VireonixPlotGlobalTime(QWidget* parent) : VireonixPlotBase(parent)
{
    zoomIndex = 0;
}

VireonixPlotGlobalTime::~VireonixPlotGlobalTime() = default;

// Index of the zoom level that suits the recording length, which is taken in microseconds and
// turned into seconds: 8 hours give 28800.0. An unset begin or end counts as length 0, so no
// arithmetic is done on a special time.
int VireonixPlotGlobalTime::fittingZoomIndex() const
{
    const double span = (recordingBegin.is_special() || recordingEnd.is_special())
                            ? 0.0
                            : static_cast<double>((recordingEnd - recordingBegin).total_microseconds()) / 1e6;
    return trendaxis::fittingZoomIndex(trendaxis::globalZoomLevels(recordingBegin), span);
}

// Gate for tick reloads started by zooming, resizing or rescaling. While the label shows, markers
// are still awaited, and only slot_loadResults() called directly or by the markers watcher loads
// them. A label that was never created counts as hidden.
bool VireonixPlotGlobalTime::loadingLabelHidden() const
{
    return !loadingLabel || !loadingLabel->isVisible();
}

// Can be called again for another recording: widgets, items and reader are created only when still
// null, while axes, file blocks, bars and ticks are set anew. Each failure is logged and ends the
// call with false.
bool VireonixPlotGlobalTime::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    if (!markers) {
        qCritical().noquote() << "VireonixPlotGlobalTime::init() - markers watcher is NULL.";
        return false;
    }
    if (!loadingLabel) {
        // A new plot item starts out visible, so loadingLabelHidden() stays false until the first
        // loadTicks() succeeds.
        loadingLabel = new QwtPlotTextLabel();
        QwtText text(tr("Loading markers..."));
        text.setRenderFlags(Qt::AlignBottom | Qt::AlignHCenter);
        loadingLabel->setText(text);
        loadingLabel->attach(this);
    }
    markersWatcher = markers;
    dbPatientsWatcher = markers->dbPatientsWatcher;
    sessionsWatcher = markers->dbSessionsWorkedUpWatcher;
    nocturnalSleepsWatcher = sleeps;

    if (!panner) {
        panner = new VireonixPlotPanner(canvas());
        panner->setAxisEnabled(QwtPlot::yLeft, false);
        panner->setAxisEnabled(QwtPlot::yRight, false);
        panner->setAxisEnabled(QwtPlot::xTop, false);
        panner->setMouseButton(Qt::NoButton);
        // Panner and magnifier stay disabled with no mouse button here; dragging and wheel zoom
        // are handled by the mouse and wheel events of this class.
        panner->setEnabled(false);
        panner->setMouseTracking(true);
    }
    if (!magnifier) {
        magnifier = new VireonixPlotMagnifier(canvas());
        magnifier->setAxisEnabled(QwtPlot::xTop, false);
        magnifier->setAxisEnabled(QwtPlot::yLeft, false);
        magnifier->setAxisEnabled(QwtPlot::yRight, false);
        magnifier->setMouseButton(Qt::NoButton);
        magnifier->setEnabled(false);
    }
    zoomLevels = trendaxis::globalZoomLevels(recordingBegin);
    panner->zoomLevels = zoomLevels;
    magnifier->zoomLevels = zoomLevels;

    QWidget* owner = parentWidget();
    // The controls are looked up by object name below the parent widget, for example
    // "globalTimeLeftBtn" or "patientDataOverviewLeftBtn". The mode flag must be set before
    // init(), and renaming a control in the form makes init() fail.
    const QString prefix = isPatientDataOverview ? QStringLiteral("patientDataOverview") : QStringLiteral("globalTime");
    zoomDropDown = owner ? owner->findChild<QComboBox*>(prefix + QStringLiteral("ZoomDropDown")) : nullptr;
    leftBtn = owner ? owner->findChild<QPushButton*>(prefix + QStringLiteral("LeftBtn")) : nullptr;
    rightBtn = owner ? owner->findChild<QPushButton*>(prefix + QStringLiteral("RightBtn")) : nullptr;
    if (!zoomDropDown || !leftBtn || !rightBtn) {
        qCritical().noquote() << "VireonixPlotGlobalTime::init() - Function findChild() returned NULL.";
        return false;
    }
    // These connects are not unique ones, so isFirstInit is what stops a repeated init() from
    // doubling them after a completed one. A doubled button connect would page twice per click.
    if (isFirstInit) {
        bool ok = true;
        if (sessionsWatcher)
            ok &= bool(connect(sessionsWatcher, SIGNAL(sig_PatientIDChanged(int)), this, SLOT(slot_showLoadingText()),
                               Qt::QueuedConnection));
        ok &= bool(connect(zoomDropDown, SIGNAL(currentIndexChanged(int)), this, SLOT(slot_zoomValueChanged(int))));
        ok &= bool(connect(leftBtn, &QPushButton::clicked, this, &VireonixPlotGlobalTime::slot_leftBtnPressed));
        ok &= bool(connect(rightBtn, &QPushButton::clicked, this, &VireonixPlotGlobalTime::slot_rightBtnPressed));
        if (!ok) {
            qCritical().noquote() << "VireonixPlotGlobalTime::init() - not all signal/slot connections successful.";
            return false;
        }
    }
    // These two connects run on every init(). UniqueConnection makes a repeated one fail without
    // adding a second connection, so a failed result here is not an error.
    if (sessionsWatcher)
        connect(sessionsWatcher, SIGNAL(sig_processedEndTimeChanged()), this, SLOT(slot_updateProgressRange()),
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(markersWatcher, SIGNAL(sig_markerListChanged(int)), this, SLOT(slot_loadResults(int)),
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    {
        // Without the blocker, setting the index would run slot_zoomValueChanged() and rescale the
        // plot before its axes are set up. initializeXAxis() gives zoomIndex the same value
        // afterwards.
        const QSignalBlocker block(zoomDropDown);
        zoomDropDown->setCurrentIndex(fittingZoomIndex());
    }
    applyTrendLook(false);

    if (!initializeYAxis()) {
        qCritical().noquote() << "VireonixPlotGlobalTime::init() - Function initializeYAxis() returned with error.";
        return false;
    }
    if (!initializeXAxis()) {
        qCritical().noquote() << "VireonixPlotGlobalTime::init() - Function initializeXAxis() returned with error.";
        return false;
    }
    if (!isPatientDataOverview) {
        // The editor has to exist before the file blocks and bars are made, because these enter
        // themselves in its nonEditableItems only if it is there.
        if (!editor)
            editor = new Editor(this);
        if (isFirstInit && !connect(editor, &Editor::sig_updateSelection, this,
                                    &VireonixPlotGlobalTime::slot_updateSelection)) {
            qCritical().noquote() << "VireonixPlotGlobalTime::init() - not all connects successful.";
            return false;
        }
    }
    if (!drawUnderlyingDataInformation()) {
        qCritical().noquote() << "VireonixPlotBase::init - Function drawUnderlyingDataInformation() returned with error.";
        return false;
    }
    if (!dataReader)
        dataReader = std::make_unique<ResultReader>();
    dataReader->shareThreadConnection = true;
    if (sessionsWatcher)
        emit sessionsWatcher->sig_setPatientID(patientID);
    dataReader->dbConnectionArgs = connectionArgs;
    dataReader->patientID = patientID;
    dataReader->referenceBegin = recordingBegin;
    dataReader->referenceEnd = recordingEnd;
    if (!dataReader->init(markersWatcher, nocturnalSleepsWatcher)) {
        qCritical().noquote() << "VireonixPlotGlobalTime::init() - Function dataReader->init() returned with error.";
        return false;
    }
    // Starts as not_a_date_time, so if the reader sets no time, drawProcessedBar() treats the
    // analysis as unfinished.
    pt::ptime processedEnd(pt::not_a_date_time);
    dataReader->isProcessedEndInRange(recordingBegin, recordingEnd, processedEnd);
    if (!processedDataBar)
        processedDataBar = attachedBarItem();
    // The bar is drawn while the argument is evaluated; the signal then carries its finished
    // state.
    emit sig_sendProgressStatus(drawProcessedBar(processedEnd), true);
    // Passing the plot's own patientID gets past the check in slot_loadResults() that ignores
    // other patients.
    if (!slot_loadResults(patientID)) {
        qCritical().noquote() << "VireonixPlotGlobalTime::init() - Function loadResults() returned with error.";
        return false;
    }
    isFirstInit = false;
    return true;
}

// Creates an empty shape item on this plot and bars the editor from changing it. Callers keep the
// pointer and only replace the shape later, so each bar is made once.
QwtPlotShapeItem* VireonixPlotGlobalTime::attachedBarItem()
{
    auto* item = new QwtPlotShapeItem();
    setupTrendShapeItem(item);
    item->attach(this);
    if (editor)
        editor->nonEditableItems.append(item);
    return item;
}

// Redraws the analysed and refused bars and the tooltip, and returns whether the analysis counts
// as finished. Does not replot by itself. Needs processedDataBar to exist, whereas refusedDataBar
// is made on first use.
bool VireonixPlotGlobalTime::drawProcessedBar(const pt::ptime& processedEnd)
{
    const std::vector<s_fileInfo> files =
        dbPatientsWatcher ? dbPatientsWatcher->getPatientFileList(patientID, false, true) : std::vector<s_fileInfo>();
    const pt::ptime recordingFilesEnd = DatabaseQueryHandler::getRecordingEndTime(files);
    bool finished = false;
    if (!processedEnd.is_special()) {
        // The end may fall up to 1080 s (18 minutes) short of the last file and still count as
        // finished: with files ending at 08:00, any processed end from 07:42 on is enough. If the
        // files have no valid end, any valid processed end is enough.
        finished = recordingFilesEnd.is_special() || !(processedEnd < recordingFilesEnd - pt::seconds(1080));
    }
    const QColor color = finished ? QColor(0, 170, 255) : QColor(0, 170, 0);
    std::vector<QRectF> refused;
    QPainterPath analysed;
    // This call also fills refused, so it has to come before the red bar is built from that list.
    for (const QRectF& span : trendaxis::analysedSpans(files, recordingBegin, globalHourOffset, processedEnd, &refused))
        analysed.addPath(createPlotShapePath(0, span.topLeft(), span.size()));
    processedDataBar->setShape(analysed);
    processedDataBar->setPen(barPen(color));
    processedDataBar->setBrush(QBrush(color, Qt::SolidPattern));

    if (!refusedDataBar)
        refusedDataBar = attachedBarItem();
    QPainterPath refusedPath;
    for (const QRectF& span : refused)
        refusedPath.addPath(createPlotShapePath(0, span.topLeft(), span.size()));
    const QColor red(220, 0, 0);
    refusedDataBar->setShape(refusedPath);
    refusedDataBar->setPen(barPen(red));
    refusedDataBar->setBrush(QBrush(red, Qt::SolidPattern));
    QStringList lines;
    for (const s_fileInfo& f : files) {
        if (!trendaxis::analysisRefused(f) || f.startTime.is_special())
            continue;
        // The first 19 characters of the ISO text are date, "T" and time down to the second.
        // Cutting there drops fractional seconds, and the "T" becomes a space.
        const QString start = QString::fromStdString(pt::to_iso_extended_string(f.startTime)).left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
        if (f.calculationState == 3)
            lines << tr("The recording of %1 was not analysed: its data cannot be read.").arg(start);
        else if (f.calculationState == 4)
            lines << tr("The recording of %1 was not analysed: the analysis failed on it.").arg(start);
        else
            lines << tr("The recording of %1 has no sleep analysis: the sleep analysis cannot take it.").arg(start);
    }
    // With no refused files the joined text is empty, which clears a tooltip left from an earlier
    // call.
    setToolTip(lines.join(QLatin1Char('\n')));
    return finished;
}

// Follows the sessions watcher as the analysis moves on. The signal is connected before init() has
// created the bar and the reader, hence the null checks.
void VireonixPlotGlobalTime::slot_updateProgressRange()
{
    if (!processedDataBar || !dataReader || !sessionsWatcher)
        return;
    const pt::ptime processedEnd = sessionsWatcher->getProcessedEndTime();
    const bool finished = drawProcessedBar(processedEnd);
    // Progress is reported as advanced only when both the last and the new end are valid and the
    // new one is later. A repeated or earlier end, or the first valid one after an unset one,
    // gives false.
    const bool advanced = !lastProcessedEnd.is_special() && !processedEnd.is_special() && lastProcessedEnd < processedEnd;
    emit sig_sendProgressStatus(finished, advanced);
    lastProcessedEnd = processedEnd;
    replot();
}

bool VireonixPlotGlobalTime::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::yRight, false);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisAutoScale(QwtPlot::yRight, false);
    // The fixed height is shared out in plot units: marker ticks fill 0 to 1, the labelled scale
    // sits at 1 and the unlabelled one at 2.
    setAxisScale(QwtPlot::yLeft, 0.0, 2.25);
    return true;
}

// Sets offset, zoom level and reference time on every call, but builds the scale draws and scale
// items only once. zoomLevels must already be filled, or no time window is set at the end.
bool VireonixPlotGlobalTime::initializeXAxis()
{
    globalHourOffset = trendaxis::hourOffsetOf(recordingBegin);
    hourOffset = globalHourOffset;
    zoomIndex = fittingZoomIndex();
    // On a repeated init() the scale draws already exist and need the new recording's begin; on
    // the first one all four are still null and get it in make().
    for (TimeScaleDraw* d : {scaleDrawBottom, scaleDrawLabelled, scaleDrawTop, scaleDrawUnlabelled}) {
        if (d)
            d->setReferenceTime(recordingBegin);
    }
    if (isFirstInit && !scaleDrawBottom) {
        auto make = [this](QwtScaleDraw::Alignment alignment) {
            auto* d = new TimeScaleDraw();
            d->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
            d->setLabelAlignment(Qt::AlignHCenter | Qt::AlignBottom | Qt::AlignVCenter);
            d->setSpacing(9);
            d->setPenWidth(1);
            d->setTickLength(QwtScaleDiv::MediumTick, 0);
            d->setAlignment(alignment);
            d->setReferenceTime(recordingBegin);
            return d;
        };
        scaleDrawBottom = make(QwtScaleDraw::BottomScale);
        scaleDrawLabelled = make(QwtScaleDraw::TopScale);
        scaleDrawTop = make(QwtScaleDraw::BottomScale);
        scaleDrawUnlabelled = make(QwtScaleDraw::BottomScale);
        for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::xTop)}) {
            QFont f = axisFont(axis);
            f.setPointSize(7);
            setAxisFont(axis, f);
        }
        setAxisScaleDraw(QwtPlot::xBottom, scaleDrawBottom);
        setAxisScaleDraw(QwtPlot::xTop, scaleDrawTop);
        labelledScaleItem = new QwtPlotScaleItem(QwtScaleDraw::TopScale, 1.0);
        labelledScaleItem->setScaleDraw(scaleDrawLabelled);
        QFont f = labelledScaleItem->font();
        f.setPointSize(7);
        labelledScaleItem->setFont(f);
        labelledScaleItem->attach(this);
        unlabelledScaleItem = new QwtPlotScaleItem(QwtScaleDraw::BottomScale, 2.0);
        unlabelledScaleItem->setScaleDraw(scaleDrawUnlabelled);
        scaleDrawUnlabelled->enableComponent(QwtAbstractScaleDraw::Labels, false);
        unlabelledScaleItem->attach(this);
        // In the strip between the two scales the labels stand whole, the first and last inside
        // the strip, and the ticks of both scales stop short of them.
        // The labels keep their place (tick and spacing 8 + 9) with ticks of 3.
        scaleDrawLabelled->labelsInside = true;
        scaleDrawLabelled->setSpacing(14);
        for (TimeScaleDraw* d : {scaleDrawLabelled, scaleDrawUnlabelled})
            d->setTickLength(QwtScaleDiv::MajorTick, 3);
    }
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        // The plot's own axes stay hidden, as the two scale items draw the time scales inside the
        // canvas. The hidden axes still supply the coordinate mapping.
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    // The window of the zoom level from the recording begin already here, so that the first tick
    // load in init finds the pixel columns of the scale that updateScaleDivX sets.
    const auto level = zoomLevels.find(zoomIndex);
    if (level != zoomLevels.end())
        setTimeAxes(globalHourOffset, level->second);
    return true;
}

// Moves the view back to the start of the recording at the current zoom level and brings offsets,
// limits and scale labels in line with recordingBegin. Returns false only if reloading the ticks
// fails.
bool VireonixPlotGlobalTime::updateScaleDivX()
{
    replot();
    globalHourOffset = trendaxis::hourOffsetOf(recordingBegin);
    hourOffset = globalHourOffset;
    if (!isPatientDataOverview) {
        if (!editorShape)
            editorShape = new EditorShapeItem();
        editorShape->axisOffset = globalHourOffset;
    }
    const double b = globalHourOffset + monthSpanSeconds(60);
    setNavigationBounds(globalHourOffset, b);
    for (TimeScaleDraw* d : {scaleDrawBottom, scaleDrawLabelled, scaleDrawTop, scaleDrawUnlabelled}) {
        if (d) {
            d->offsetSeconds = globalHourOffset;
            // Qwt scale draws cache their label texts per value, so a new offset without this
            // reset could leave old times on the scale.
            d->resetCache();
        }
    }
    const auto level = zoomLevels.find(zoomIndex);
    // If the index has no zoom level, the window falls back to 604800 s, which is 7 days of 86400
    // s.
    setTimeAxes(globalHourOffset, level != zoomLevels.end() ? level->second : 604800.0);
    selectionFromAxis();
    if (editor && !isPatientDataOverview) {
        editor->minX = globalHourOffset;
        editor->maxX = b;
    }
    // The ticks keep one per pixel column of the scale just set.
    if (dataReader && loadingLabelHidden() && !slot_loadResults(patientID))
        return false;
    replot();
    return true;
}

// Places the selection on the first 10800 s (3 hours) of the recording and announces it. Calling
// it again resets the selection to that place.
void VireonixPlotGlobalTime::addGlobalTimePlotEditorShape()
{
    if (isPatientDataOverview)
        return;
    if (!editorShape)
        editorShape = new EditorShapeItem();
    editorShape->left = editorShape->axisOffset = globalHourOffset;
    editorShape->width = 10800.0;
    editorShape->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    editorShape->rebuild();
    editorShape->setPen(QPen(QColor(0, 80, 255, 100), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    editorShape->setBrush(QColor(0, 80, 255, 100));
    if (editorShape->plot() != this)
        editorShape->attach(this);
    // These values count from recordingBegin, not from the axis origin, so globalHourOffset is not
    // added.
    slot_updateSelection(0.0, 10800.0);
}

// Throws away the grey file blocks and builds them again from the patient's file list, so it can
// be called repeatedly.
bool VireonixPlotGlobalTime::drawUnderlyingDataInformation()
{
    if (!dbPatientsWatcher) {
        qCritical().noquote() << "VireonixPlotGlobalTime::drawUnderlyingDataInformation() - dbPatientsWatcher is NULL.";
        return false;
    }
    for (QwtPlotShapeItem* item : fileInfoItems) {
        // The editor holds plain pointers to these items, so they must leave its list before they
        // are deleted.
        if (editor)
            editor->nonEditableItems.removeAll(item);
        item->detach();
        delete item;
    }
    fileInfoItems.clear();
    const std::vector<s_fileInfo> files = dbPatientsWatcher->getPatientFileList(patientID, true, true);
    for (const QRectF& block :
         trendaxis::mergedFileBlocks(files, recordingBegin, trendaxis::hourOffsetOf(recordingBegin))) {
        if (!addFileInfoItem(block)) {
            qCritical().noquote()
                << "VireonixPlotGlobalTime::drawUnderlyingDataInformation() - addFileInfoItem() returned with an error.";
            return false;
        }
    }
    return true;
}

bool VireonixPlotGlobalTime::addFileInfoItem(const QRectF& rect)
{
    auto* item = new QwtPlotShapeItem();
    setupTrendShapeItem(item);
    item->setZ(0);
    item->setShape(createPlotShapePath(0, rect.topLeft(), rect.size()));
    item->setPen(barPen(QColor(190, 190, 190)));
    item->setBrush(QBrush(QColor(190, 190, 190), Qt::SolidPattern));
    item->attach(this);
    if (editor && !isPatientDataOverview)
        editor->nonEditableItems.append(item);
    fileInfoItems.append(item);
    return true;
}

// markerTicks is a pool: entries in use hold a marker id and come first, spare ones hold -1 and
// are hidden. The loop can therefore stop at the first -1. Items stay in the pool for loadTicks()
// to use again.
void VireonixPlotGlobalTime::hideUsedTicks()
{
    for (auto& tick : markerTicks) {
        if (tick.first == -1)
            break;
        tick.first = -1;
        tick.second->setVisible(false);
    }
}

bool VireonixPlotGlobalTime::slot_loadResults(int _patientID)
{
    if (!dataReader) {
        qCritical().noquote() << "VireonixPlotGlobalTime::loadResults() - dataReader is NULL.";
        return false;
    }
    // A list change for another patient is not an error, so it is ignored and reported as success.
    if (_patientID != patientID)
        return true;
    {
        // Every change to an attached item would trigger a full replot while auto-replot is on.
        // The pause ends with this block, so one replot below shows all changes together.
        const AutoReplotPause pause(this);
        if (!loadTicks())
            return false;
    }
    replot();
    return true;
}

// Reads the patient's markers, keeps one per pixel column and shows them with pooled plot items.
// If reading fails, the old ticks and the loading label stay as they are.
bool VireonixPlotGlobalTime::loadTicks()
{
    const int kind = isPatientDataOverview ? ResultReader::AllMarkersUnfiltered : ResultReader::AllMarkers;
    if (!dataReader->loadResultsForSelection(kind, pt::ptime(pt::not_a_date_time), pt::ptime(pt::not_a_date_time),
                                             false)) {
        qCritical().noquote()
            << "VireonixPlotGlobalTime::loadResults() - Function dataReader->loadResultsForSelection() returned with error.";
        return false;
    }
    const MarkerVector& markers = dataReader->allMarkers;
    QColor sleepColor;
    bool haveSleepColor = false;
    {
        const MarkerTypeMap types = markersWatcher ? markersWatcher->getMarkerTypes() : MarkerTypeMap();
        // Both sleep types are drawn in the colour of "Sleep-nocturnal". If that type is not
        // listed, each marker keeps its own colour.
        const auto it = types.find(QStringLiteral("Sleep-nocturnal"));
        if (it != types.end()) {
            sleepColor = it->second.color;
            haveSleepColor = true;
        }
    }
    // Columns come from the current x scale and canvas width, so both must be set before this
    // point. With 86400 s on 1000 pixels a column covers 86.4 s: markers 10 s and 60 s after the
    // left edge share column 0 and give one tick.
    const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
    std::vector<int> columns;
    std::vector<double> xs;
    columns.reserve(markers.size());
    xs.reserve(markers.size());
    for (const s_MarkerResult& m : markers) {
        const double x = trendaxis::axisValue(recordingBegin, globalHourOffset, m.beginTimePoint);
        xs.push_back(x);
        // A marker without a valid time still gets an entry, because firstPerColumn() returns
        // indexes that must match markers and xs. INT_MIN keeps it out of the real columns, and
        // the loop below skips it.
        columns.push_back(m.beginTimePoint.is_special() ? INT_MIN : static_cast<int>(map.transform(x)));
    }
    int used = 0;
    for (size_t i : trendaxis::firstPerColumn(columns)) {
        const s_MarkerResult& m = markers[i];
        if (m.beginTimePoint.is_special())
            continue;
        QwtPlotShapeItem* tick = nullptr;
        // Spare items are reused before new ones are made. With 500 in the pool and 300 needed,
        // 300 are refilled and the rest hidden below; with 600 needed, 100 are added.
        if (used < markerTicks.size()) {
            tick = markerTicks[used].second;
            markerTicks[used].first = m.markerId;
        } else {
            tick = new QwtPlotShapeItem();
            setupTrendShapeItem(tick);
            tick->attach(this);
            markerTicks.append(qMakePair(m.markerId, tick));
        }
        ++used;
        QColor c = m.color;
        const QString type = m.markerTypeName;
        if (haveSleepColor && (type == QLatin1String("Sleep-daytime") || type == QLatin1String("Sleep-nocturnal")))
            c = sleepColor;
        c.setAlpha(255);
        tick->setShape(createPlotShapePath(0, QPointF(xs[i], 0.0), QSizeF(0.001, 1.0)));
        tick->setPen(barPen(c));
        tick->setBrush(QBrush(c, Qt::SolidPattern));
        tick->setVisible(true);
    }
    for (int i = used; i < markerTicks.size(); ++i) {
        // From the first -1 on, the entries are already hidden. This holds because used entries
        // are always filled from the front.
        if (markerTicks[i].first == -1)
            break;
        markerTicks[i].first = -1;
        markerTicks[i].second->setVisible(false);
    }
    // The ticks hold what they show: the patient's whole marker list is not kept beside them.
    MarkerVector().swap(dataReader->allMarkers);
    if (loadingLabel)
        loadingLabel->setVisible(false);
    return true;
}

// Runs when the patient changes: the old patient's ticks disappear at once, and the visible label
// holds back reloads until new markers are loaded.
void VireonixPlotGlobalTime::slot_showLoadingText()
{
    {
        const AutoReplotPause pause(this);
        hideUsedTicks();
        if (loadingLabel)
            loadingLabel->setVisible(true);
    }
    replot();
}

// Turns a selection given in seconds from recordingBegin into absolute times and emits it. Callers
// holding axis values must subtract the axis offset first.
void VireonixPlotGlobalTime::slot_updateSelection(double scaleBegin, double scaleEnd)
{
    if (recordingBegin.is_special())
        return;
    const pt::ptime begin = recordingBegin + trendaxis::secondsToDuration(scaleBegin);
    const pt::ptime end = recordingBegin + trendaxis::secondsToDuration(scaleEnd);
    if (!isPatientDataOverview)
        replot();
    emit sig_updateSelection(begin, end);
}

// Puts the selection shape on the given times and scrolls the window just far enough to show it.
// With emitSelection false, the shape moves without sig_updateSelection being sent.
void VireonixPlotGlobalTime::setEditorSelection(pt::ptime begin, pt::ptime end, bool emitSelection)
{
    if (begin.is_special() || end.is_special() || recordingBegin.is_special())
        return;
    double x = trendaxis::axisValue(recordingBegin, globalHourOffset, begin);
    const double w = static_cast<double>((end - begin).total_microseconds()) / 1e6;
    const double limit = monthSpanSeconds(60) - w;
    if (x > limit)
        x = limit;
    else if (x < globalHourOffset)
        x = globalHourOffset;
    if (!isPatientDataOverview && editorShape) {
        editorShape->left = x;
        editorShape->width = w;
        editorShape->rebuild();
    }
    const QwtScaleDiv& div = axisScaleDiv(QwtPlot::xBottom);
    // The bounds are copied because moveBySeconds() changes the scale. For a window of 0 to 86400
    // and a selection at 82800 lasting 10800 s, the latest fitting start is 75600, so the view
    // moves 7200 s later.
    const double lower = div.lowerBound(), upper = div.upperBound();
    if (x > upper - w)
        moveBySeconds(x - (upper - w));
    else if (x < lower)
        moveBySeconds(-(lower - x));
    if (emitSelection && !isPatientDataOverview && editorShape)
        slot_updateSelection(editorShape->left - editorShape->axisOffset,
                             editorShape->left - editorShape->axisOffset + editorShape->width);
    replot();
}

void VireonixPlotGlobalTime::slot_zoomValueChanged(int index)
{
    // After wheelEvent() the index already equals zoomIndex, so the plot is not rescaled a second
    // time and only the ticks are reloaded. The 0.5 stands for the middle of the window, where the
    // wheel passes the cursor's position.
    if (index != zoomIndex)
        rescalePlot(index, 0.5);
    if (dataReader && loadingLabelHidden())
        slot_loadResults(patientID);
}

// Distance of one button press, as a percentage of the window width and negative for left: 50
// percent of an 86400 s window is 43200 s. The setting is read on each press, so a change applies
// at the next click; without a stored value the distance is 0.
double VireonixPlotGlobalTime::pageSeconds(bool right) const
{
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    const int p = settings.value(QStringLiteral("UserSettings/PageMovementSettings/globalAreaPercentMovementValue"), 0)
                      .toInt();
    const auto level = zoomLevels.find(zoomIndex);
    const double width = level != zoomLevels.end() ? level->second : 0.0;
    const double s = p / 100.0 * width;
    return right ? s : -s;
}

void VireonixPlotGlobalTime::slot_leftBtnPressed()
{
    moveBySeconds(pageSeconds(false));
}

void VireonixPlotGlobalTime::slot_rightBtnPressed()
{
    moveBySeconds(pageSeconds(true));
}

void VireonixPlotGlobalTime::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || event->source() == Qt::MouseEventSynthesizedBySystem)
        return;
    if (!isPatientDataOverview && (!editor || editor->isDragging))
        return;
    lastMousePos = event->localPos();
}

void VireonixPlotGlobalTime::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::LeftButton)
        return;
    if (event->source() == Qt::MouseEventSynthesizedBySystem) {
        event->ignore();
        return;
    }
    // Event positions are relative to the plot widget, while the scale mapping works in canvas
    // pixels.
    const QPoint last = canvas()->mapFrom(this, lastMousePos.toPoint());
    const QPoint now = canvas()->mapFrom(this, event->pos());
    // The old position minus the new one makes the content follow the cursor: dragging from 1000 s
    // to 400 s moves the window 600 s later. Since lastMousePos is renewed on each move, only the
    // latest step is applied.
    moveBySeconds(xValueAtPixel(last.x()) - xValueAtPixel(now.x()));
    // Only sideways movement makes a drag; a purely vertical slip of the hand still counts as a
    // click on release.
    if (last.x() != now.x())
        hasDragged = true;
    lastMousePos = event->localPos();
}

void VireonixPlotGlobalTime::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!isPatientDataOverview && editor && editorShape && !editor->isDragging && !hasDragged) {
        const QPoint at = canvas()->mapFrom(this, event->pos());
        const QwtScaleDiv& div = axisScaleDiv(QwtPlot::xBottom);
        // A click centres the selection on the cursor: at 50000 s with a width of 10800 s it
        // starts at 44600. Near an edge it is pushed back into the visible window, so a click at
        // 84000 in a window ending at 86400 gives 75600.
        double x = xValueAtPixel(at.x()) - editorShape->width / 2;
        if (x > div.upperBound() - editorShape->width)
            x = div.upperBound() - editorShape->width;
        else if (x < div.lowerBound())
            x = div.lowerBound();
        editorShape->left = x;
        editorShape->rebuild();
        slot_updateSelection(editorShape->left - editorShape->axisOffset,
                             editorShape->left - editorShape->axisOffset + editorShape->width);
        replot();
    }
    hasDragged = false;
}

void VireonixPlotGlobalTime::wheelEvent(QWheelEvent* event)
{
    if (event->source() == Qt::MouseEventSynthesizedBySystem)
        return;
    const QwtScaleDiv& div = axisScaleDiv(QwtPlot::xBottom);
    const QPoint at = canvas()->mapFrom(this, event->position().toPoint());
    const double range = div.upperBound() - div.lowerBound();
    // Cursor position as a fraction of the window, 0 at the left edge and 1 at the right. An empty
    // range would divide by zero, so the middle is used instead.
    const double a = range != 0.0 ? (xValueAtPixel(at.x()) - div.lowerBound()) / range : 0.5;
    const int next = event->angleDelta().y() > 0 ? std::min(zoomIndex + 1, 6) : std::max(zoomIndex - 1, 0);
    if (next != zoomIndex) {
        rescalePlot(next, a);
        // This triggers slot_zoomValueChanged(), which reloads the ticks for the new scale.
        if (zoomDropDown)
            zoomDropDown->setCurrentIndex(zoomIndex);
    }
    event->accept();
}

void VireonixPlotGlobalTime::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the canvas has its new size before the ticks are assigned
    // to pixel columns again.
    VireonixPlotBase::resizeEvent(event);
    if (dataReader && loadingLabelHidden())
        slot_loadResults(patientID);
}
