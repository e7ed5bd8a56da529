// The marker and interaction half of the EEG plot.
#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <vireonixviewereegwidget/PlotMarkerEditor.h>
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>
#include <vireonixviewereegwidget/VireonixMarkerDialog.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <map>
#include <new>

namespace pt = boost::posix_time;

namespace {

pt::ptime addSecondsTruncated(const pt::ptime& t, double seconds)
{
    if (t.is_special())
        return t;
    const double whole = std::trunc(seconds);
    const double micro = std::trunc((seconds - whole) * 1e6);
    return t + pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<long>(micro));
}

// Compares the whole name without regard to case against a list that is built once, on the first
// call. contextMenuActions() uses the answer to leave out the delete action, so adding a name here
// also removes deletion for that type.
bool isAlgorithmType(const QString& name)
{
    static const QStringList types{
        QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"), QStringLiteral("Seizure-tonic"),
        QStringLiteral("Seizure-Vireonix"), QStringLiteral("Sleep-nocturnal"), QStringLiteral("Sleep-daytime"),
        QStringLiteral("Seizure-tachycardia"), QStringLiteral("Pattern-Rhythmic-Delta-SW"),
        QStringLiteral("Pattern-Rhythmic-Theta"), QStringLiteral("Pattern-Rhythmic-Alpha")};
    return types.contains(name, Qt::CaseInsensitive);
}

// A width of 0 gives Qt's cosmetic pen, which stays one pixel wide under any transformation; the
// normal marker style relies on this, while the highlight passes 2.
QPen shapePen(const QColor& c, double width, Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen pen(c, width, Qt::SolidLine, Qt::SquareCap, join);
    return pen;
}

} // namespace

// The actions have the plot as parent, which deletes them. They are built once and
// contextMenuActions() hands out these same pointers for each menu, so they must exist before the
// first context menu opens.
bool VireonixEEGPlot::createActions()
{
    addMarkerAction = new (std::nothrow) QAction(tr("Add marker"), this);
    editMarkerAction = new (std::nothrow) QAction(tr("Edit marker"), this);
    deleteMarkerAction = new (std::nothrow) QAction(tr("Delete marker"), this);
    if (!addMarkerAction || !editMarkerAction || !deleteMarkerAction) {
        qCritical().noquote() << "VireonixEEGPlot::createActions - not able to allocate object.";
        return false;
    }
    addMarkerAction->setStatusTip(tr("Add marker to plot and markerlist"));
    editMarkerAction->setStatusTip(tr("Edit content of marker"));
    deleteMarkerAction->setStatusTip(
        tr("Don't show marker in plot, marks the marker as deleted and moving it to recycle bin."));
    bool ok = static_cast<bool>(connect(addMarkerAction, SIGNAL(triggered()), this, SLOT(slot_addMarker())));
    // The connect call stands before "&& ok" so that it is still made when an earlier one failed;
    // with the operands swapped, one failure would skip the remaining connects.
    ok = static_cast<bool>(connect(editMarkerAction, SIGNAL(triggered()), this, SLOT(slot_editMarker()))) && ok;
    ok = static_cast<bool>(connect(deleteMarkerAction, SIGNAL(triggered()), this, SLOT(slot_invisibleMarker()))) && ok;
    if (!ok) {
        qCritical().noquote() << "VireonixEEGPlot::createActions -> not all connects are sucessful. ";
        return false;
    }
    return true;
}

// Links the editor's drag signals to the slots that write the result. sig_markerEdited brackets a
// drag and sets dragMarkerID, while the two time signals write the moved edge with that id. The
// editor's fatal error is passed on as the plot's own sig_sendGUIError.
bool VireonixEEGPlot::makeMarkerEditorConnections(PlotMarkerEditor* editor)
{
    bool ok = static_cast<bool>(connect(editor, SIGNAL(sig_updateMarkerBeginTime(PlotMarkerShapeItem*)), this,
                                        SLOT(slot_updateMarkerBeginTime(PlotMarkerShapeItem*))));
    ok = static_cast<bool>(connect(editor, SIGNAL(sig_updateMarkerEndTime(PlotMarkerShapeItem*)), this,
                                   SLOT(slot_updateMarkerEndTime(PlotMarkerShapeItem*)))) && ok;
    ok = static_cast<bool>(connect(editor, SIGNAL(sig_terminateApplicationDueCriticalError()), this,
                                   SIGNAL(sig_sendGUIError()))) && ok;
    ok = static_cast<bool>(connect(editor, SIGNAL(sig_markerEdited(bool,PlotMarkerShapeItem*)), this,
                                   SLOT(slot_setNotDeleteMarker(bool,PlotMarkerShapeItem*)))) && ok;
    if (!ok)
        qCritical().noquote() << "EEGPlot::makeMarkerEditorConnections -> not all connects are sucessful. ";
    return ok;
}

// Creates the editor on the first call only. Later calls keep the object and its connections and
// just refresh the time limits, so this has to be called again when dataBeginTime or dataEndTime
// changes.
void VireonixEEGPlot::createMarkerEditor()
{
    if (!markerEditor) {
        markerEditor = new (std::nothrow) PlotMarkerEditor(this);
        if (!markerEditor) {
            qCritical().noquote() << "EEGPlot::createMarkerEditor - not able to allocate object.";
            emit sig_sendGUIError();
            return;
        }
        if (!makeMarkerEditorConnections(markerEditor)) {
            qCritical().noquote() << "EEGPlot::createMarkerEditor() -> function makeMarkerEditorConnections() failed";
            emit sig_sendGUIError();
        }
    }
    markerEditor->lowerTimeLimit = dataBeginTime;
    markerEditor->upperTimeLimit = dataEndTime;
}

// Built on demand like the marker editor. The channel setup is handed over on each call, so
// calling again after a change of channels is enough to update an existing overlay.
void VireonixEEGPlot::createMeasureEditor()
{
    if (!measureOverlay) {
        measureOverlay = new (std::nothrow) PlotMeasureOverlay(this);
        if (!measureOverlay) {
            qCritical().noquote() << "EEGPlot::createMeasureEditor - not able to allocate object.";
            emit sig_sendGUIError();
            return;
        }
        if (!connect(measureOverlay, SIGNAL(sig_terminateApplicationDueCriticalError()), this, SIGNAL(sig_sendGUIError()))) {
            qCritical().noquote() << "EEGPlot::createMeasureEditor -> not all connects are sucessful.";
            emit sig_sendGUIError();
        }
    }
    measureOverlay->setChannelSetup(channelSetup);
}

// During a page load pageMarkerAlpha holds the value already read, and it is returned directly.
// Outside a load the field is -1 and each call opens the common settings again, so a change in the
// configuration shows up the next time a marker is styled.
int VireonixEEGPlot::defaultAlpha() const
{
    if (pageMarkerAlpha >= 0)
        return pageMarkerAlpha;
    auto settings = openCommonSettings(QStringLiteral("VireonixCommonConfig_V2_2"));
    return getDefaultMarkerAlpha(*settings);
}

// Takes the colour configured for the type "Sleep-nocturnal". Without a watcher or without that
// type the result is an invalid QColor, so callers must test isValid() and fall back to the
// marker's own colour.
QColor VireonixEEGPlot::sleepColour() const
{
    if (dbMarkersWatcher) {
        const MarkerTypeMap types = dbMarkersWatcher->getMarkerTypes();
        auto it = types.find(QStringLiteral("Sleep-nocturnal"));
        if (it != types.end())
            return it->second.color;
    }
    return QColor();
}

// Turns an x axis value into a time. The axis counts from the whole second at or before beginTime,
// not from beginTime itself: with beginTime 10:00:05.250, x = 2.5 gives 10:00:07.500.
// loadResultsForSelection() makes the opposite conversion when it adds getBeginTimeFraction(), so
// both must change together.
pt::ptime VireonixEEGPlot::timeAtX(double x) const
{
    if (beginTime.is_special())
        return beginTime;
    const pt::ptime whole = beginTime - pt::microseconds(beginTime.time_of_day().total_microseconds() % 1000000);
    return addSecondsTruncated(whole, x);
}

// Works in two steps, from widget pixels to canvas pixels and then through the axis maps to plot
// values. Hit tests need this form, because marker shapes are stored in axis units.
QPointF VireonixEEGPlot::plotPointAt(const QPoint& widgetPos) const
{
    const QPoint c = canvas()->mapFrom(const_cast<VireonixEEGPlot*>(this), widgetPos);
    return QPointF(canvasMap(QwtPlot::xBottom).invTransform(c.x()), canvasMap(QwtPlot::yLeft).invTransform(c.y()));
}

// The pointer refers to an element of readerMarkers and is valid only until the next load replaces
// that list. The result is null when the id is not on the loaded page.
const s_MarkerResult* VireonixEEGPlot::findMarker(int markerID) const
{
    for (const s_MarkerResult& m : readerMarkers)
        if (m.markerId == markerID)
            return &m;
    return nullptr;
}

// Slots in use form an unbroken run at the front of markerItems, and the first id of -1 ends it.
// The loops over markerItems in this code stop there, so a slot in the middle must not be set to
// -1 on its own.
int VireonixEEGPlot::slotIndexOfShape(const PlotMarkerShapeItem* item) const
{
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i)
        if (markerItems[i].second == item)
            return i;
    return -1;
}

// Reloads the markers for the visible range. Having no reader yet counts as success, since there
// is nothing to load.
bool VireonixEEGPlot::requestPluginUpdate()
{
    if (!dataReader)
        return true;
    if (!loadResultsForSelection(beginTime, getEndTime())) {
        qCritical().noquote() << "VireonixEEGPlot::requestPluginUpdate() - Function loadResultsForSelection() returned with error.";
        return false;
    }
    return true;
}

// Runs the load that was put off while a dialog was open or a marker was dragged. It is called
// wherever one of these states ends, and does nothing while the other still holds. The flag is
// cleared before the load so that a request arriving during it is not lost.
void VireonixEEGPlot::runPendingReload()
{
    if (reloadPending && !dialogOpen && !markerEditInProgress) {
        reloadPending = false;
        loadResultsForSelection(pendingBegin, pendingEnd);
    }
}

// Reads the markers of a time range and spreads them over the shape slots. Existing shapes are
// reused, missing ones are created and surplus ones are hidden; at the end the selection is drawn
// again. A return of true can also mean that the load was skipped or put off.
bool VireonixEEGPlot::loadResultsForSelection(pt::ptime begin, pt::ptime end)
{
    // The marker height comes from the y scale division, so no markers can be laid out before it
    // exists.
    if (isImageGeneratorPlot || !yScaleDiv)
        return true;
    if (dialogOpen || markerEditInProgress) {
        // Slots are not reassigned under an open dialog or a drag.
        reloadPending = true;
        // Only the latest range is remembered, so several requests made during one dialog end in a
        // single load of the last one.
        pendingBegin = begin;
        pendingEnd = end;
        return true;
    }
    // With auto replot on, changes to pen, brush or shape would each trigger a repaint. The former
    // setting is kept and put back on each way out below.
    const bool autoReplotWas = autoReplot();
    setAutoReplot(false);
    // The common configuration is read once for the page's markers, not once for each.
    struct PageAlpha
    {
        int& alpha;
        // The destructor resets the cached alpha on each return path, including the error ones.
        // Otherwise defaultAlpha() would go on returning the old value after the load.
        ~PageAlpha() { alpha = -1; }
    } pageAlpha{pageMarkerAlpha};
    pageMarkerAlpha = defaultAlpha();
    // When the reader fails, readerMarkers and the slots are left as they were, so the previous
    // markers stay visible.
    if (!dataReader || !dataReader->loadResultsForSelection(ResultReader::EEGMarkers, begin, end, false)) {
        qCritical().noquote() << "VireonixEEGPlot::loadResultsForSelection() - Function dataReader->loadResultsForSelection() returned with error.";
        setAutoReplot(autoReplotWas);
        return false;
    }
    readerMarkers = dataReader->eegMarkers;
    const double fraction = getBeginTimeFraction();
    const QwtScaleMap xMap = canvasMap(QwtPlot::xBottom);
    const QPoint a = canvas()->mapFrom(this, QPoint(2, 1));
    const QPoint b = canvas()->mapFrom(this, QPoint(1, 1));
    // The axis width of one pixel, taken from two neighbouring widget columns. With 10 s across
    // 1000 pixels it is 0.01, and markers shorter than that are widened to it so that they can
    // still be seen.
    const double onePixel = xMap.invTransform(a.x()) - xMap.invTransform(b.x());
    int e = 0;
    for (const s_MarkerResult& m : readerMarkers) {
        // The slot list only grows. A page with more markers than earlier ones appends slots, and
        // their shapes are then kept for later pages.
        if (e >= markerItems.size())
            markerItems.append(qMakePair(-1, static_cast<PlotMarkerShapeItem*>(nullptr)));
        auto& slot = markerItems[e];
        // This slot was released by an earlier load and its shape hidden, so the shape has to be
        // shown again before it is reused.
        if (slot.first == -1 && slot.second)
            slot.second->show();
        slot.first = m.markerId;
        // The offset from beginTime plus the fraction gives the axis value. With beginTime
        // 10:00:05.250 and a fraction of 0.25, a marker at 10:00:07.500 lies at 2.25 + 0.25 = 2.5.
        // Markers that began before the page get a negative x.
        const double x = (m.beginTimePoint - beginTime).total_microseconds() / 1e6 + fraction;
        if (!slot.second) {
            slot.second = new (std::nothrow) PlotMarkerShapeItem(QString());
            if (!slot.second) {
                qCritical().noquote() << "VireonixEEGPlot::loadResultsForSelection - item could not be allocated.";
                setAutoReplot(autoReplotWas);
                return false;
            }
            // Attaching happens once for each shape. From then on the slot's shape is hidden and
            // shown rather than detached, and Qwt by default deletes attached items together with
            // the plot.
            slot.second->attach(this);
        }
        const double duration = (m.endTimePoint - m.beginTimePoint).total_microseconds() / 1e6;
        const double width = std::max(duration, onePixel);
        const QSizeF size(width, yScaleDiv->upperBound());
        // The title passed on below is more than a label: addMarkerShape() looks for "Sleep" in it
        // to decide on the fill colour.
        if (!m.markerTypeName.contains(QStringLiteral("Sleep"))) {
            slot.second->shapeKind = ShapeFactory::BracketTenth;
            addMarkerShape(slot.second, QStringLiteral("Rectangle"), 2, m.color, QPointF(x, 0), size,
                           slot.second->tag, m.beginTimePoint, m.endTimePoint, m.isFromFile);
        } else {
            slot.second->setZ(1);
            slot.second->shapeKind = ShapeFactory::BracketTwentieth;
            QColor c = m.color;
            // The colour chosen here ends up in the outline only, because addMarkerShape()
            // replaces the fill for each sleep marker. Sleep types other than these two therefore
            // keep their own outline colour around the common sleep fill.
            if (m.markerTypeName == QLatin1String("Sleep-daytime") || m.markerTypeName == QLatin1String("Sleep-nocturnal")) {
                const QColor s = sleepColour();
                if (s.isValid())
                    c = s;
            }
            addMarkerShape(slot.second, QStringLiteral("SleepMarkerRect"), 3, c, QPointF(x, 0), size,
                           slot.second->tag, m.beginTimePoint, m.endTimePoint, m.isFromFile);
        }
        ++e;
    }
    // Releases the slots the previous page used beyond this one. With five used before and three
    // markers now, slots 3 and 4 get the id -1 and are hidden. The loop may stop at the first -1
    // because the slots after it are already free.
    for (int i = e; i < markerItems.size() && markerItems[i].first != -1; ++i) {
        markerItems[i].first = -1;
        if (markerItems[i].second)
            markerItems[i].second->hide();
    }
    // The loop above gave each marker the normal style, so the selected one has to be highlighted
    // again. If it is not on this page, selectedMarkerID stays set and the highlight returns when
    // a later page contains it.
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i)
        if (markerItems[i].first == selectedMarkerID && markerItems[i].second) {
            highlightMarker(selectedMarkerID);
            resetOtherMarkers(selectedMarkerID);
            break;
        }
    setAutoReplot(autoReplotWas);
    replot();
    return true;
}

// Gives a shape its geometry, times, colours and edit state in one step. Since slots are reused
// for other markers, each of these has to be set on every load; a value left out would carry over
// from the marker shown before.
void VireonixEEGPlot::addMarkerShape(PlotMarkerShapeItem* shape, const QString& title, int shapeType,
                                     const QColor& colour, const QPointF& position, const QSizeF& size, int tag,
                                     pt::ptime begin, pt::ptime end, bool fromFile)
{
    if (!shape) {
        qCritical().noquote() << "VireonixEEGPlot::addMarkerShape - not able to allocate object.";
        emit sig_sendGUIError();
        return;
    }
    shape->isCurrentlyEdited = false;
    shape->tag = tag;
    shape->setShape(ShapeFactory::makePath(static_cast<ShapeFactory::Shape>(shapeType), position, size));
    shape->markerBegin = begin;
    shape->markerEnd = end;
    QColor fill = colour;
    if (title.contains(QStringLiteral("Sleep"))) {
        const QColor s = sleepColour();
        if (s.isValid())
            fill = s; // without a "Sleep-nocturnal" type the marker keeps its own colour
    }
    // The transparency is applied to the fill alone; the outline below uses the colour as it was
    // passed in.
    fill.setAlpha(defaultAlpha());
    shape->setPen(shapePen(colour, 0));
    shape->setBrush(fill);
    // Markers that come from a file are marked as not editable, in line with contextMenuActions(),
    // which offers no action for them.
    shape->notEditable = fromFile;
}

// Returns the sleep colour for types containing "Sleep", or the marker's own colour if none is
// configured. An id that is not loaded gives an invalid QColor.
QColor VireonixEEGPlot::markerColour(int markerID) const
{
    const s_MarkerResult* m = findMarker(markerID);
    if (!m)
        return QColor();
    if (m->markerTypeName.contains(QStringLiteral("Sleep"))) {
        const QColor s = sleepColour();
        return s.isValid() ? s : m->color;
    }
    return m->color;
}

// Draws one marker darker, more opaque and with a thicker outline. It changes neither
// selectedMarkerID nor the other markers, so callers follow it with resetOtherMarkers(), and with
// replot() where auto replot may be off.
void VireonixEEGPlot::highlightMarker(int markerID)
{
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i) {
        if (markerItems[i].first != markerID || !markerItems[i].second)
            continue;
        QColor c = markerColour(markerID);
        c.setAlpha(210);
        // darker(120) divides the brightness by 1.2, so a value of 240 becomes 200; the outline
        // with 130 comes out darker still and stands out from the fill.
        markerItems[i].second->setBrush(c.darker(120));
        markerItems[i].second->setPen(shapePen(c.darker(130), 2));
        return;
    }
}

// Undoes highlightMarker(): the colour is looked up afresh and the configured transparency
// returns. Ids without a slot or a shape are passed over silently.
void VireonixEEGPlot::setMarkerNormalStyle(int markerID)
{
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i) {
        if (markerItems[i].first != markerID || !markerItems[i].second)
            continue;
        QColor c = markerColour(markerID);
        c.setAlpha(defaultAlpha());
        markerItems[i].second->setBrush(c);
        markerItems[i].second->setPen(shapePen(c, 0));
        return;
    }
}

// Walks the loaded markers rather than the slots, and leaves the style of the given id untouched.
// Passing an id that is not loaded resets them all.
void VireonixEEGPlot::resetOtherMarkers(int markerID)
{
    for (const s_MarkerResult& m : readerMarkers)
        if (m.markerId != markerID)
            setMarkerNormalStyle(m.markerId);
}

// Selects a marker by its begin time given as text, or drops the selection for the text "clear".
// It sets selectedMarkerID, which lets later loads restore the highlight. Text that cannot be
// parsed, or that matches no marker, leaves the current selection as it is.
void VireonixEEGPlot::highlightMarkerAt(QString timePoint)
{
    if (!dataReader)
        return;
    if (timePoint == QLatin1String("clear")) {
        selectedMarkerID = -1;
        for (const s_MarkerResult& m : readerMarkers)
            setMarkerNormalStyle(m.markerId);
        replot();
        return;
    }
    if (readerMarkers.empty())
        return;
    pt::ptime t;
    if (!parseTimeStampText(timePoint, t) || t.is_special())
        return;
    for (const s_MarkerResult& m : readerMarkers) {
        if (m.beginTimePoint.is_special())
            continue;
        const double diff = std::abs((m.beginTimePoint - t).total_microseconds() / 1e6);
        // Begin times match within 10 ms, which leaves room for rounding in the text: 7.504 s
        // finds a marker at 7.500 s, 7.520 s does not. The first match in the list wins.
        if (diff < 0.01) {
            selectedMarkerID = m.markerId;
            highlightMarker(m.markerId);
            resetOtherMarkers(m.markerId);
            replot();
            return;
        }
    }
}

// A point also hits when it lies within 0.02 axis units of the left or right edge, over the full
// height. A marker from 5.00 to 5.01 can thus be hit between about 4.98 and 5.03, which keeps very
// short markers usable.
bool VireonixEEGPlot::isPointOnMarker(const PlotMarkerShapeItem* shape, const QPointF& p) const
{
    if (!shape)
        return false;
    if (shape->shape().contains(p))
        return true;
    const QRectF r = shape->shape().boundingRect();
    const QRectF left(r.left() - 0.02, r.top(), 0.04, r.height());
    const QRectF right(r.right() - 0.02, r.top(), 0.04, r.height());
    return left.contains(p) || right.contains(p);
}

// Routes the dialog's three outcomes (insert, edit, abort) to the slots that write or discard the
// marker, and its error signal to the plot's own.
bool VireonixEEGPlot::connectDialog(VireonixMarkerDialog* dialog)
{
    bool ok = static_cast<bool>(connect(dialog, SIGNAL(sig_insertNewMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)),
                                        this, SLOT(slot_insertNewMarker(QString,QString,PlotMarkerShapeItem*,bool,QString))));
    ok = static_cast<bool>(connect(dialog, SIGNAL(sig_editExistingMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)),
                                   this, SLOT(slot_editExistingMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)))) && ok;
    ok = static_cast<bool>(connect(dialog, SIGNAL(sig_insertMarkerAbort(PlotMarkerShapeItem*,bool)), this,
                                   SLOT(slot_insertMarkerAbort(PlotMarkerShapeItem*,bool)))) && ok;
    ok = static_cast<bool>(connect(dialog, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError()))) && ok;
    return ok;
}

// Must succeed before the dialog receives its marker. The caller's name serves only the log text,
// and the error signal has already been sent when this returns false, so callers simply return.
bool VireonixEEGPlot::prepareDialog(VireonixMarkerDialog& dialog, const char* caller)
{
    if (!dialog.init()) {
        qCritical().noquote() << QStringLiteral("VireonixEEGPlot::%1() - Function markerDialog->init() returned with error.")
                                         .arg(QLatin1String(caller));
        emit sig_sendGUIError();
        return false;
    }
    if (!connectDialog(&dialog)) {
        qCritical().noquote() << QStringLiteral("VireonixEEGPlot::%1() - not all connects are sucessful. ").arg(QLatin1String(caller));
        emit sig_sendGUIError();
        return false;
    }
    return true;
}

// Shows the dialog and blocks until it closes. The connected slots run during that time, while
// dialogMarkerID still names the edited marker.
void VireonixEEGPlot::runDialog(VireonixMarkerDialog& dialog, const QPoint& pos)
{
    markerDialogPositioning(pos, dialog);
    // Set before the dialog becomes visible, so that a load requested from its event loop is put
    // off and the shape held by the dialog keeps its marker.
    dialogOpen = true;
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialogHook)
        dialogHook(dialog);
    // The hook may already have closed the dialog; exec() would then show it a second time.
    if (dialog.isVisible())
        dialog.exec();
    // Both states are cleared before the pending load runs, since that load would otherwise be put
    // off again.
    dialogOpen = false;
    dialogMarkerID = -1;
    runPendingReload();
}

// Starts a new marker at the given widget position. Positions after the end of the data are
// ignored; if either time is special, the check is skipped.
void VireonixEEGPlot::openMarkerDialog(const QPoint& pos)
{
    const QPointF p = plotPointAt(pos);
    const pt::ptime t = timeAtX(p.x());
    if (!dataEndTime.is_special() && !t.is_special() && dataEndTime < t)
        return;
    VireonixMarkerDialog dialog;
    if (!prepareDialog(dialog, "openMarkerDialog"))
        return;
    // This provisional shape never enters markerItems, so loads do not touch it.
    // slot_insertNewMarker() deletes it once the marker is written, slot_insertMarkerAbort() when
    // the user cancels, and the error branch below when the dialog is not run.
    auto* shape = new (std::nothrow) PlotMarkerShapeItem(QString());
    if (!shape) {
        qCritical().noquote() << "VireonixEEGPlot::openMarkerDialog - item could not be allocated.";
        emit sig_sendGUIError();
        return;
    }
    QColor grey(90, 90, 90);
    grey.setAlpha(defaultAlpha());
    shape->setPen(shapePen(grey, 0, Qt::BevelJoin));
    shape->setShape(ShapeFactory::makePath(shape->shapeKind, QPointF(p.x(), 0),
                                           QSizeF(0, yScaleDiv ? yScaleDiv->upperBound() : 0.0)));
    // Begin and end start out equal, matching the zero width of the shape above.
    shape->markerBegin = shape->markerEnd = t;
    shape->setBrush(grey);
    shape->attach(this);
    replot();
    dialog.setMarkerItem(shape, true);
    dialog.setMarkerTypes(dbMarkersWatcher ? dbMarkersWatcher->getMarkerTypes() : MarkerTypeMap());
    dialog.setInitEditInformation(QStringLiteral("User seizure marker"), QString(), QString());
    if (!dialog.setCompleterList(completerList)) {
        qCritical().noquote() << "VireonixEEGPlot::openMarkerDialog - Function markerDialog.setCompleterList() returned with error.";
        emit sig_sendGUIError();
        // The grey creation shape belongs to no dialog now.
        shape->detach();
        delete shape;
        replot();
        return;
    }
    runDialog(dialog, pos);
}

// Uses the position stored when the context menu opened, because the mouse has moved to the menu
// entry by now.
void VireonixEEGPlot::slot_addMarker()
{
    openMarkerDialog(contextMenuPos);
}

// Repeats the hit test at the stored menu position and, like contextMenuActions(), takes the first
// slot that matches, so the dialog opens for the marker the menu was built for.
void VireonixEEGPlot::slot_editMarker()
{
    if (readerMarkers.empty())
        return;
    const QPointF p = plotPointAt(contextMenuPos);
    int hit = -1;
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i)
        if (isPointOnMarker(markerItems[i].second, p)) {
            hit = i;
            break;
        }
    if (hit < 0)
        return;
    VireonixMarkerDialog dialog;
    if (!prepareDialog(dialog, "slot_editMarker"))
        return;
    // While the dialog is open the marker is tracked by id, and slot_editExistingMarker() looks it
    // up by that id when the user confirms.
    dialogMarkerID = markerItems[hit].first;
    dialog.setMarkerItem(markerItems[hit].second, false);
    dialog.setMarkerTypes(dbMarkersWatcher ? dbMarkersWatcher->getMarkerTypes() : MarkerTypeMap());
    const s_MarkerResult* m = findMarker(dialogMarkerID);
    dialog.setInitEditInformation(m ? m->markerTypeName : QString(), m ? m->comment : QString(),
                                  m ? m->sleepStageUser : QString());
    if (!dialog.setCompleterList(completerList)) {
        qCritical().noquote() << "VireonixEEGPlot::slot_addMarker - Function markerDialog.setCompleterList() returned with error.";
        emit sig_sendGUIError();
        // runDialog() normally clears this id but is not reached here. A leftover value would
        // point the next edit at the wrong marker.
        dialogMarkerID = -1;
        return;
    }
    runDialog(dialog, contextMenuPos);
}

// Places the dialog 25 pixels to the right of the click if it fits into both plot and screen, and
// otherwise shifts it back inside. A click position on no screen is reported as an error and the
// dialog is not moved.
void VireonixEEGPlot::markerDialogPositioning(const QPoint& pos, VireonixMarkerDialog& dialog)
{
    const QPoint g = mapToGlobal(pos + QPoint(25, 0));
    int x = g.x();
    int y = g.y();
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(g))
            screen = s;
    if (!screen) {
        qCritical().noquote() << "VireonixEEGPlot::markerDialogPositioning:: Big trouble, application decided, that the dialog would be opened on an nonexisting screen. ";
        emit sig_sendGUIError();
        return;
    }
    const QRect sr = screen->geometry();
    const QRect pr(mapToGlobal(QPoint(0, 0)), size());
    const int w = dialog.width();
    const int h = dialog.height();
    if (sr.contains(QPoint(x + w, y + h)) && pr.contains(QPoint(x + w, y + h)) && pr.contains(QPoint(x, y))) {
        dialog.move(x, y);
        return;
    }
    // Computed from position and width because QRect::right() is one pixel less than their sum.
    const int plotRight = pr.x() + pr.width();
    const int plotBottom = pr.y() + pr.height();
    if (plotRight < x + w)
        x = plotRight - w;
    else if (x < pr.x())
        x = pr.x();
    // The screen limit comes after the plot limit so that it has the last word. With a plot ending
    // at 2100, a screen ending at 1920 and a dialog 300 wide at x = 1850, the plot step gives 1800
    // and this step 1620.
    if (sr.x() + sr.width() < x + w)
        x = sr.x() + sr.width() - w;
    if (plotBottom < y + h)
        y = plotBottom - h;
    else if (y < pr.y())
        y = pr.y();
    if (sr.y() + sr.height() < y + h)
        y = sr.y() + sr.height() - h;
    dialog.move(x, y);
}

// Decides which actions fit a position. Free space offers adding; a marker from a file offers
// nothing; an algorithm type can be edited but not deleted; other markers can be both edited and
// deleted. With overlapping markers the first slot that is hit decides alone.
QList<QAction*> VireonixEEGPlot::contextMenuActions(const QPoint& pos)
{
    QList<QAction*> actions;
    if (zoomMode || (measureOverlay && measureOverlay->isActive()))
        return actions;
    const QPointF p = plotPointAt(pos);
    const pt::ptime t = timeAtX(p.x());
    if (!dataEndTime.is_special() && !t.is_special() && dataEndTime < t)
        return actions;
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i) {
        if (!isPointOnMarker(markerItems[i].second, p))
            continue;
        const s_MarkerResult* m = findMarker(markerItems[i].first);
        // The slot has an id without loaded marker data, so there is nothing to edit or delete and
        // the place is treated as free.
        if (!m) {
            actions << addMarkerAction;
        } else if (!m->isFromFile) {
            actions << editMarkerAction;
            if (!isAlgorithmType(m->markerTypeName))
                actions << deleteMarkerAction;
        }
        return actions;
    }
    actions << addMarkerAction;
    return actions;
}

void VireonixEEGPlot::contextMenuEvent(QContextMenuEvent* event)
{
    if (zoomMode || (measureOverlay && measureOverlay->isActive()))
        return;
    // Stored before the menu runs, since the action slots are called from within exec() and read
    // this position.
    contextMenuPos = event->pos();
    const QPointF p = plotPointAt(contextMenuPos);
    const pt::ptime t = timeAtX(p.x());
    if (!dataEndTime.is_special() && !t.is_special() && dataEndTime < t)
        return;
    QMenu menu(this);
    menu.addActions(contextMenuActions(contextMenuPos));
    menu.exec(event->globalPos());
}

// Outside zoom mode a left press records where a drag starts; mouseMoveEvent() measures from
// there. In zoom mode, with the pointing hand cursor, left zooms in and right zooms out. Mouse
// events the system derives from touch do not start a drag.
void VireonixEEGPlot::mousePressEvent(QMouseEvent* event)
{
    if (measureOverlay && measureOverlay->isActive())
        return;
    QwtPlot::mousePressEvent(event);
    if (!zoomMode) {
        if (event->button() == Qt::LeftButton && event->source() != Qt::MouseEventSynthesizedBySystem)
            lastMousePos = event->localPos();
        return;
    }
    if (cursor().shape() != Qt::PointingHandCursor)
        return;
    // A step in is allowed only while both resolutions are above their lower bounds, and a step
    // out only while both are below their upper ones, so reaching the limit on one axis stops
    // zooming for both.
    if (event->button() == Qt::LeftButton && xResolution > 0.08 && yResolution > 10)
        zoomAtCursor(true);
    else if (event->button() == Qt::RightButton && xResolution < 10 && yResolution < 10000)
        zoomAtCursor(false);
}

// Moves the view in time while only the left button is held. A press on a handle or shape known to
// the marker editor, or a running marker edit, takes precedence, so dragging a marker does not
// scroll the plot.
void VireonixEEGPlot::mouseMoveEvent(QMouseEvent* event)
{
    if (zoomMode || (measureOverlay && measureOverlay->isActive()))
        return;
    QwtPlot::mouseMoveEvent(event);
    if (event->buttons() != Qt::LeftButton)
        return;
    if ((markerEditor && PlotMarkerEditor::itemAt(markerEditor, canvas()->mapFrom(this, event->pos())))
        || markerEditInProgress)
        return;
    if (event->source() == Qt::MouseEventSynthesizedBySystem || !plotBuffer) {
        event->ignore();
        return;
    }
    const double a = xValueAtParentPosition(this, static_cast<int>(mapToParent(lastMousePos.toPoint()).x()));
    const double b = xValueAtParentPosition(this, mapToParent(event->pos()).x());
    const double rate = samplingRate.denominator() != 0
                            ? static_cast<double>(samplingRate.numerator()) / samplingRate.denominator()
                            : 0.0;
    const double s = rate != 0.0 ? 1.0 / rate : 0.0;
    if (s == 0.0) {
        event->ignore();
        qWarning().noquote().nospace()
            << "VireonixEEGPlot::mouseMoveEvent - calculated sample size in seconds based on sampling rate of EEG resulted in zero. Samplingrate of EEG: "
            << samplingRate.numerator() << "/" << samplingRate.denominator() << " Hz.";
        return;
    }
    // Limits the movement to whole samples, cut towards zero. At 256 Hz a sample lasts 0.00390625
    // s, so a drag of 0.01 s is 2.56 samples and moves by 2, which is 0.0078125 s. Dragging to the
    // left gives a positive delta.
    const double delta = std::trunc((a - b) / s) * s;
    if (delta != 0.0) {
        // The reference point moves on only when a shift was sent. Slow movements of less than one
        // sample thus add up until they reach one, instead of being dropped at each event.
        lastMousePos = event->localPos();
        emit sig_moveInTime(delta);
    }
}

void VireonixEEGPlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (measureOverlay && measureOverlay->isActive())
        return;
    if (event->button() == Qt::LeftButton)
        openMarkerDialog(event->pos());
}

void VireonixEEGPlot::wheelEvent(QWheelEvent* event)
{
    if (event->source() == Qt::MouseEventSynthesizedBySystem)
        return;
    const QPoint cursorPos = mapFromGlobal(QCursor::pos());
    const bool overCanvas = QRect(QPoint(0, 0), canvas()->size()).contains(cursorPos);
    const bool acts = ((event->modifiers() & Qt::ShiftModifier) && overCanvas)
                      || (zoomMode && cursor().shape() == Qt::PointingHandCursor);
    if (!acts)
        return;
    // angleDelta() counts eighths of a degree, so a usual notch of 120 gives 15. Only the sign is
    // used below: each event zooms by one step at most, and a delta under 4 rounds to 0 and does
    // nothing.
    const int steps = static_cast<int>(std::round(event->angleDelta().y() / 8.0));
    if (steps > 0 && xResolution > 0.08 && yResolution > 10)
        zoomAtCursor(true);
    else if (steps < 0 && xResolution < 10 && yResolution < 10000)
        zoomAtCursor(false);
}

// Zooms one step and then moves the view so that the time under the cursor stays in place. With
// the cursor at pixel 400, 40 dots per cm and 2 s per cm, the offset is 20 s; after zooming to 1 s
// per cm it is 10 s, so the view has to begin 10 s later.
void VireonixEEGPlot::zoomAtCursor(bool zoomIn)
{
    if (isRequestActive || dotsPerCmX <= 0)
        return;
    const double cx = mapFromGlobal(QCursor::pos()).x();
    const double o = cx / dotsPerCmX * xResolution;
    const pt::ptime t = addSecondsTruncated(beginTime, o);
    if (zoomIn)
        emit sig_zoomOneStepIn();
    else
        emit sig_zoomOneStepOut();
    // Reads xResolution again, so the receivers of the zoom signal must have changed it before
    // emit returns. With a queued connection both offsets would be equal and the view would keep
    // its old begin.
    const double o2 = cx / dotsPerCmX * xResolution;
    emit sig_moveToTime(addSecondsTruncated(t, -o2));
}

void VireonixEEGPlot::slot_invisibleMarker()
{
    if (!dbMarkersWatcher) {
        qCritical().noquote() << "VireonixEEGPlot::slot_invisibleMarker - dbMarkersWatcher is nullptr.";
        return;
    }
    if (readerMarkers.empty())
        return;
    // The id is taken before the question: a reload meanwhile does not change what is deleted.
    const QPointF p = plotPointAt(contextMenuPos);
    int id = -1;
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i)
        if (isPointOnMarker(markerItems[i].second, p)) {
            id = markerItems[i].first;
            break;
        }
    // The box is created on the heap because WA_DeleteOnClose makes it delete itself; only the
    // answer may be used after exec().
    auto* box = new QMessageBox(QMessageBox::Question, tr("Delete marker"),
                                tr("Are you sure you want to delete the marker permanently?"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Puts off loads while the question is open, in the same way as runDialog(), and the pending
    // one is made up for at the end.
    dialogOpen = true;
    const int answer = box->exec();
    dialogOpen = false;
    // An id of -1 means that no marker lay under the menu position, in which case nothing is sent
    // whatever the answer.
    if (answer != QMessageBox::No && id != -1)
        emit dbMarkersWatcher->sig_deleteMarkers(std::vector<int>{id});
    runPendingReload();
}

// Hands a marker to the watcher as a list of one. It does not check the watcher, so callers must
// have tested dbMarkersWatcher for null.
void VireonixEEGPlot::writeMarker(const s_MarkerResult& marker)
{
    emit dbMarkersWatcher->sig_setMarkers(MarkerVector{marker});
}

// Writes a new marker with the times held by the provisional shape and then removes that shape. No
// slot is filled here; the marker gets its regular shape when a later load returns it.
void VireonixEEGPlot::slot_insertNewMarker(QString type, QString comment, PlotMarkerShapeItem* item, bool, QString sleepStage)
{
    if (!dbMarkersWatcher) {
        qCritical().noquote() << "VireonixEEGPlot::slot_insertNewMarker - dbMarkersWatcher is nullptr.";
        return;
    }
    s_MarkerResult m;
    m.markerId = -2;
    m.visible = true;
    m.markerTypeName = type;
    m.comment = comment;
    if (item) {
        m.beginTimePoint = item->markerBegin;
        m.endTimePoint = item->markerEnd;
    }
    m.isFromFile = false;
    m.rating = Locked;
    m.sleepStageUser = sleepStage;
    writeMarker(m);
    if (item) {
        item->detach();
        delete item;
    }
    replot();
}

// Writes the edited texts while the times stay as loaded. The entry in readerMarkers is changed as
// well, so colour lookups and the context menu see the new type before the next load.
void VireonixEEGPlot::slot_editExistingMarker(QString type, QString comment, PlotMarkerShapeItem* item, bool, QString sleepStage)
{
    if (!dbMarkersWatcher) {
        qCritical().noquote() << "VireonixEEGPlot::slot_editExistingMarker - dbMarkersWatcher is nullptr.";
        return;
    }
    int id = dialogMarkerID;
    // Without an id from the dialog, the marker is found through the slot that holds the shape; a
    // shape in no slot is ignored.
    if (id == -1) {
        const int slot = slotIndexOfShape(item);
        if (slot < 0)
            return;
        id = markerItems[slot].first;
    }
    for (s_MarkerResult& m : readerMarkers)
        if (m.markerId == id) {
            m.markerTypeName = type;
            m.comment = comment;
            m.sleepStageUser = sleepStage;
            writeMarker(m);
            return;
        }
    qWarning().noquote() << "VireonixEEGPlot::slot_editExistingMarker - the marker" << id << "is gone: not written.";
}

// Only a provisional shape is removed. When an edit is cancelled the shape belongs to a slot in
// markerItems, and deleting it would leave a dangling pointer there.
void VireonixEEGPlot::slot_insertMarkerAbort(PlotMarkerShapeItem* item, bool isNew)
{
    if (!isNew || !item)
        return;
    item->detach();
    delete item;
    replot();
}

void VireonixEEGPlot::slot_updateCompleterListInPlot(QStringList list)
{
    completerList = list;
    completerList.sort(Qt::CaseSensitive);
}

// Marks the start and end of a drag by the marker editor. At the start it notes the id of the
// dragged marker and blocks loads; at the end it lifts the block, forgets the id and makes up for
// a load that was put off.
void VireonixEEGPlot::slot_setNotDeleteMarker(bool isCurrentlyEdited, PlotMarkerShapeItem* item)
{
    if (isCurrentlyEdited) {
        const int slot = slotIndexOfShape(item);
        dragMarkerID = slot >= 0 ? markerItems[slot].first : -1;
    }
    for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i)
        if (item && markerItems[i].second && markerItems[i].second->tag == item->tag)
            markerItems[i].second->isCurrentlyEdited = isCurrentlyEdited;
    // Has to be updated before runPendingReload() below, which does nothing while this flag is
    // set.
    markerEditInProgress = isCurrentlyEdited;
    if (!isCurrentlyEdited) {
        dragMarkerID = -1;
        runPendingReload();
    }
}

void VireonixEEGPlot::slot_updateMarkerBeginTime(PlotMarkerShapeItem* item)
{
    writeDraggedEdge(item, true, "slot_updateMarkerBeginTime");
}

void VireonixEEGPlot::slot_updateMarkerEndTime(PlotMarkerShapeItem* item)
{
    writeDraggedEdge(item, false, "slot_updateMarkerEndTime");
}

// Writes one dragged edge and keeps the other time as loaded. The marker is found by dragMarkerID,
// so the call has to come between the start and the end reported to slot_setNotDeleteMarker();
// outside of that the id is -1 and only a warning is logged.
void VireonixEEGPlot::writeDraggedEdge(PlotMarkerShapeItem* item, bool begin, const char* slotName)
{
    if (!dbMarkersWatcher) {
        qCritical().noquote() << QStringLiteral("VireonixEEGPlot::%1 - dbMarkersWatcher is nullptr.").arg(QLatin1String(slotName));
        return;
    }
    const int id = dragMarkerID;
    for (s_MarkerResult& m : readerMarkers)
        if (id != -1 && m.markerId == id && item) {
            if (begin)
                m.beginTimePoint = item->markerBegin;
            else
                m.endTimePoint = item->markerEnd;
            writeMarker(m);
            return;
        }
    qWarning().noquote() << QStringLiteral("EEGPLOT::%1: no corresponding marker info to PlotItem available. Means that the user wants to create a new marker (or not, both possible). As we don't now, it will be ignored.").arg(QLatin1String(slotName));
}

// Picks a marker for a clicked plot position given in axis units. Among overlapping markers the
// one whose left edge is nearest wins: with left edges at 2.0 and 4.5, a click at 5.0 gives
// distances of 3.0 and 0.5 and takes the second.
void VireonixEEGPlot::slot_pointInPlotSelected(const QPointF& pos)
{
    if (readerMarkers.empty())
        return;
    std::map<float, int> byDistance;
    for (const s_MarkerResult& m : readerMarkers)
        for (int i = 0; i < markerItems.size() && markerItems[i].first != -1; ++i)
            if (markerItems[i].first == m.markerId) {
                if (isPointOnMarker(markerItems[i].second, pos)) {
                    const float d = static_cast<float>(
                        std::abs(markerItems[i].second->shape().boundingRect().left() - pos.x()));
                    // The map is sorted by distance, so its first entry is the nearest. At equal
                    // distance the later marker replaces the earlier one.
                    byDistance[d] = m.markerId;
                }
                break;
            }
    if (byDistance.empty() || byDistance.begin()->first >= 99999)
        return;
    const int chosen = byDistance.begin()->second;
    // A click on the marker already selected sends no signal and repaints nothing.
    if (chosen == selectedMarkerID)
        return;
    highlightMarker(chosen);
    resetOtherMarkers(chosen);
    emit sig_selectMarker(chosen);
    replot();
}
