/*
 * Keeps the stacked trend plots, the global time plot and the EEG page in step. selectionBegin and
 * selectionEnd hold the visible trend window, mostly read back from the marker plot after a move
 * or zoom, while eegSelectionBegin and eegSelectionEnd hold the EEG page that the cursor box
 * marks. Buttons, wheel, dragging and slots end in movePlots(), rescalePlots() or centreEEGPage(),
 * after which updateCurrentTimeLabel() places the box and a signal passes the page begin on. The
 * setReview methods just store values, so they have to be called before init() hands them to the
 * plots.
 */
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>
#include <vireonixviewertrendingwidget/VireonixHypnogram.h>
#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixPlotShapes.h>
#include <vireonixviewertrendingwidget/VireonixPlotTimeLine.h>

#include <dbwatcher/WatcherSupport.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

// Not meant for special durations; the callers rule out unset times first.
double secondsOf(const pt::time_duration& d)
{
    return static_cast<double>(d.total_microseconds()) / 1e6;
}

// Seconds as a duration, cut to whole microseconds toward zero.
pt::time_duration durationOf(double seconds)
{
    return pt::microseconds(static_cast<long long>(std::trunc(seconds * 1e6)));
}

bool made(const QMetaObject::Connection& c)
{
    return static_cast<bool>(c);
}

// True for mouse events that Qt or the system generated from other input such as touch. The
// handlers below leave those alone.
bool isSynthesized(const QMouseEvent* e)
{
    return e->source() != Qt::MouseEventNotSynthesized;
}

// The global position lies on `target` (a visible widget).
bool onWidget(const QWidget* target, const QPoint& globalPos)
{
    return target && target->isVisible() && target->rect().contains(target->mapFromGlobal(globalPos));
}

} // namespace

VireonixTrendingWidget::VireonixTrendingWidget(QWidget* parent) : QWidget(parent)
{
}

VireonixTrendingWidget::~VireonixTrendingWidget()
{
    delete cursor;
}

// The global time plot is not in this list and has to be handled separately. Plots not found are
// skipped, so callers can loop without null checks.
QList<VireonixPlotBase*> VireonixTrendingWidget::plots() const
{
    QList<VireonixPlotBase*> list;
    for (VireonixPlotBase* p : {static_cast<VireonixPlotBase*>(markerPlot), static_cast<VireonixPlotBase*>(aEEGPlot),
                                static_cast<VireonixPlotBase*>(freqtrendPlot),
                                static_cast<VireonixPlotBase*>(hypnogramPlot),
                                static_cast<VireonixPlotBase*>(plotTimeLine)})
        if (p)
            list.append(p);
    return list;
}

void VireonixTrendingWidget::setReviewPatient(const DBConnectionArgs& args, int patient)
{
    // Nothing is loaded here. A patientID of -1 stands for no patient and makes most slots return
    // at once.
    connectionArgs = args;
    patientID = patient;
}

void VireonixTrendingWidget::setReviewRecording(pt::ptime begin, pt::ptime end)
{
    recordingBegin = begin;
    recordingEnd = end;
}

void VireonixTrendingWidget::setReviewSamplingRate(Rational::Rational<int> rate)
{
    samplingRate = rate;
}

void VireonixTrendingWidget::setReviewEEGSelection(pt::ptime begin, pt::ptime end)
{
    eegSelectionBegin = begin;
    eegSelectionEnd = end;
}

void VireonixTrendingWidget::setViewerStateCache(ViewerStateCache* cache)
{
    sessionCache = cache;
}

// May run more than once. Child widgets are looked up again each time, while isFirstInit keeps the
// signals from being connected twice. With recording times still unset it stops after sizing the
// plots and returns true, before they are initialised and before the cursor exists.
bool VireonixTrendingWidget::init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher)
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("currentTimeLbl")))
        label->hide();
    emit sig_sendInitializingStatus(tr("Initialize Trending Plots"));

    // The global time plot is not a child of this widget, so the search starts two levels up.
    QWidget* grandparent = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    globalTimePlot = grandparent ? grandparent->findChild<VireonixPlotGlobalTime*>(QStringLiteral("globalTimePlot"))
                                 : nullptr;
    markerPlot = findChild<VireonixMarkerPlot*>(QStringLiteral("markerPlot"));
    aEEGPlot = findChild<VireonixAEEGPlot*>(QStringLiteral("aEEGPlot"));
    freqtrendPlot = findChild<VireonixFreqtrendPlot*>(QStringLiteral("freqtrendPlot"));
    hypnogramPlot = findChild<VireonixHypnogram*>(QStringLiteral("hypnogramPlot"));
    plotTimeLine = findChild<VireonixPlotTimeLine*>(QStringLiteral("plotTimeLine"));
    collapseAEEGBtn = findChild<QToolButton*>(QStringLiteral("collapseAEEGBtn"));
    collapseFreqtrendBtn = findChild<QToolButton*>(QStringLiteral("collapseFreqtrendBtn"));
    collapseHypnogramBtn = findChild<QToolButton*>(QStringLiteral("collapseHypnogramBtn"));
    if (!collapseAEEGBtn || !collapseFreqtrendBtn || !collapseHypnogramBtn) {
        qCritical() << "VireonixTrendingWidget::init() - findChild returned NULL.";
        return false;
    }
    for (QToolButton* b : {collapseAEEGBtn, collapseFreqtrendBtn, collapseHypnogramBtn}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setArrowType(Qt::DownArrow);
        b->setCheckable(true);
        // On a later run the toggled signal is already connected, so checking a collapsed button
        // here also shows its plot again.
        b->setChecked(true);
    }

    QFrame* hypnogramLine = nullptr;
    // The order matters: the last frame found stays in hypnogramLine and is shown at the end of
    // init().
    for (const char* name : {"aEEGHLineFrame", "freqtrendHLineFrame", "hypnogramHLineFrame"}) {
        auto* frame = findChild<QFrame*>(QLatin1String(name));
        if (!frame) {
            qCritical() << "VireonixTrendingWidget::init() - findChild returned NULL.";
            return false;
        }
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        hypnogramLine = frame;
    }
    if (!globalTimePlot || !markerPlot || !aEEGPlot || !freqtrendPlot || !hypnogramPlot || !plotTimeLine) {
        qCritical() << "VireonixTrendingWidget::init() - findChild returned NULL.";
        return false;
    }

    globalTimePlot->recordingBegin = recordingBegin;
    globalTimePlot->recordingEnd = recordingEnd;
    globalTimePlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    {
        QFont font = globalTimePlot->axisFont(QwtPlot::xBottom);
        font.setPointSize(7);
        globalTimePlot->setAxisFont(QwtPlot::xBottom, font);
        const int fontHeight = QFontMetrics(font).height();
        // Both branches meet at a font height of 20, so the height does not jump: 20 gives 60 and
        // 25 gives 65.
        globalTimePlot->setFixedHeight(fontHeight <= 20 ? 60 : fontHeight + 40);
        globalTimePlot->setMaximumWidth(999999);
    }
    globalTimePlot->setPatient(connectionArgs, patientID);
    if (!globalTimePlot->init(markersWatcher, nocturnalSleepsWatcher)) {
        qCritical() << "VireonixTrendingWidget::init() - Function globalTimePlot->init() returned with error.";
        return false;
    }
    if (!globalTimePlot->updateScaleDivX()) {
        qCritical() << "VireonixTrendingWidget::init() - Function globalTimePlot->updateScaleDivX() returned with error.";
        return false;
    }

    for (VireonixPlotBase* p : plots()) {
        p->recordingBegin = recordingBegin;
        p->recordingEnd = recordingEnd;
        p->setMinimumWidth(0);
        p->setMaximumWidth(999999);
        // The marker and time scale rows have a fixed height. The three trend plots share the
        // remaining space and shrink no further than their minimum height.
        if (p == markerPlot || p == plotTimeLine) {
            p->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
            p->setFixedHeight(p == markerPlot ? 31 : 24);
        } else {
            QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            policy.setHorizontalStretch(6);
            policy.setVerticalStretch(6);
            p->setSizePolicy(policy);
            p->setMinimumHeight(p == aEEGPlot ? 40 : 20);
            p->setMaximumHeight(999999);
        }
        p->setPatient(connectionArgs, patientID);
    }

    // The call while a patient is being opened, before the EEG data is known.
    if (recordingBegin.is_not_a_date_time() || recordingEnd.is_not_a_date_time())
        return true;

    // The plots read recordingBegin while they set up their axes, so the loop above must have
    // assigned it.
    for (VireonixPlotBase* p : plots()) {
        if (!p->init(markersWatcher, nocturnalSleepsWatcher)) {
            qCritical() << "VireonixTrendingWidget::init() - Function init() of trending plots returned with error.";
            return false;
        }
    }
    // The marker plot is the reference for the shared window. The other plots are expected to show
    // the same range.
    selectionBegin = markerPlot->selectionBegin;
    selectionEnd = markerPlot->selectionEnd;

    if (!cursor) {
        cursor = new (std::nothrow) VireonixPlotCursor(this);
        if (!cursor) {
            qCritical() << "VireonixTrendingWidget::init() - Could not allocate instance of PlotCursor().";
            return false;
        }
    }
    if (isFirstInit && !made(connect(markerPlot, &VireonixMarkerPlot::sig_selectMarker, this,
                                     &VireonixTrendingWidget::sig_selectMarker))) {
        qCritical() << "VireonixTrendingWidget::init() - Function makeConnections() returned with error.";
        return false;
    }
    cursor->setGeometry(QRect(QPoint(0, 0), size()));
    cursor->show();
    // The cursor has to be on top of the plots, or they would cover the box.
    cursor->raise();
    globalTimePlot->addGlobalTimePlotEditorShape();

    zoomDropDown = parentWidget() ? parentWidget()->findChild<QComboBox*>(QStringLiteral("zoomDropDown")) : nullptr;
    trendLeftBtn = parentWidget() ? parentWidget()->findChild<QPushButton*>(QStringLiteral("trendLeftBtn")) : nullptr;
    trendRightBtn = parentWidget() ? parentWidget()->findChild<QPushButton*>(QStringLiteral("trendRightBtn")) : nullptr;
    if (zoomDropDown) {
        // Without the blocker, resetting the index on a later run would call
        // slot_zoomValueChanged() and rescale the plots in the middle of init(). Index 6 is also
        // the level the time scale plot starts with.
        const QSignalBlocker block(zoomDropDown);
        zoomDropDown->setCurrentIndex(6);
    }
    if (!zoomDropDown || !trendLeftBtn || !trendRightBtn) {
        qCritical() << "VireonixTrendingWidget::init() - Function findChild() returned NULL.";
        return false;
    }

    if (isFirstInit) {
        bool ok = made(connect(markerPlot, &VireonixMarkerPlot::sig_moveDueToMarkerSelection, this,
                               &VireonixTrendingWidget::slot_moveDueToMarkerSelection));
        // The connect stands before "&& ok" so that it is carried out even when an earlier one has
        // failed.
        ok = made(connect(zoomDropDown, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                          &VireonixTrendingWidget::slot_zoomValueChanged)) && ok;
        ok = made(connect(trendLeftBtn, &QPushButton::clicked, this, &VireonixTrendingWidget::slot_leftBtnPressed)) && ok;
        ok = made(connect(trendRightBtn, &QPushButton::clicked, this, &VireonixTrendingWidget::slot_rightBtnPressed)) && ok;
        for (VireonixPlotBase* p : {static_cast<VireonixPlotBase*>(aEEGPlot), static_cast<VireonixPlotBase*>(freqtrendPlot),
                                    static_cast<VireonixPlotBase*>(hypnogramPlot),
                                    static_cast<VireonixPlotBase*>(markerPlot)})
            ok = made(connect(p, &VireonixPlotBase::sig_closeAllOverlays, this,
                              &VireonixTrendingWidget::sig_closeAllOverlays)) && ok;
        ok = made(connect(collapseAEEGBtn, &QToolButton::toggled, this,
                          &VireonixTrendingWidget::slot_toggleAEEGPlotVisibility)) && ok;
        ok = made(connect(collapseFreqtrendBtn, &QToolButton::toggled, this,
                          &VireonixTrendingWidget::slot_toggleFreqtrendPlotVisibility)) && ok;
        ok = made(connect(collapseHypnogramBtn, &QToolButton::toggled, this,
                          &VireonixTrendingWidget::slot_toggleHypnogramPlotVisibility)) && ok;
        isFirstInit = false;
        if (!ok) {
            qCritical() << "VireonixTrendingWidget::init() - not all signal/slot connections successful.";
            return false;
        }
    }
    isFirstInit = false;

    hypnogramPlot->show();
    collapseHypnogramBtn->show();
    if (hypnogramLine)
        hypnogramLine->show();
    // Tells the next updateCurrentTimeLabel() to put the EEG page at the recording begin.
    firstDataPending = true;
    return true;
}

// Stops at the first plot that fails, so the plots after it in the list keep their old data.
bool VireonixTrendingWidget::refreshPlots()
{
    for (VireonixPlotBase* p : plots())
        if (!p->refreshDataForCurrentSelection())
            return false;
    return true;
}

// Shifts the plots by a signed number of seconds, positive towards later times. With refresh false
// nothing is loaded and the result is true; the caller then loads the data itself, as page() does
// at once and a drag does on release.
bool VireonixTrendingWidget::movePlots(double seconds, bool refresh)
{
    for (VireonixPlotBase* p : plots())
        p->moveBySeconds(seconds);
    const pt::ptime oldBegin = selectionBegin, oldEnd = selectionEnd;
    if (markerPlot) {
        // The new window is read back from the marker plot, not computed from seconds, so it
        // matches what is really shown.
        selectionBegin = markerPlot->selectionBegin;
        selectionEnd = markerPlot->selectionEnd;
    }
    if (globalTimePlot)
        globalTimePlot->setEditorSelection(selectionBegin, selectionEnd, false);
    // If the begin or the end has not changed, there is no reload even when one was asked for.
    if (!refresh || oldBegin == selectionBegin || oldEnd == selectionEnd) {
        updateCurrentTimeLabel();
        // The position goes out just for moves without refresh. slot_updateEEGSelection() passes
        // refresh true for its jumps, so a page it was just given is not sent back.
        if (!refresh)
            emit sig_updateEEGPlotPosition(eegSelectionBegin);
        return true;
    }
    if (!refreshPlots()) {
        qCritical() << "VireonixTrendingWidget::movePlots() - Function refreshDataForCurrentSelection() returned with error.";
        return false;
    }
    markerPlot->reapplySelection();
    updateCurrentTimeLabel();
    return true;
}

void VireonixTrendingWidget::move30SecondsBack()
{
    if (!movePlots(-30, true)) {
        qCritical() << "VireonixTrendingWidget::move30SecondsBack() - Function movePlots() returned with error.";
        emit sig_sendGUIError();
    }
}

void VireonixTrendingWidget::move30SecondsForward()
{
    if (!movePlots(30, true)) {
        qCritical() << "VireonixTrendingWidget::move30SecondsForward() - Function movePlots() returned with error.";
        emit sig_sendGUIError();
    }
}

// Both arrow buttons end here; where is the name of the slot for the error message.
void VireonixTrendingWidget::page(bool right, const char* where)
{
    if (patientID == -1 || !markerPlot)
        return;
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    const int percent =
        settings.value(QStringLiteral("UserSettings/PageMovementSettings/trendingAreaPercentMovementValue"), 90).toInt();
    const auto level = markerPlot->zoomLevels.find(markerPlot->zoomIndex);
    const double width = level != markerPlot->zoomLevels.end() ? level->second : 0.0;
    // With 90 percent and a level 3600 s wide, the right button moves by 3240 s and the left one
    // by -3240 s, so a tenth of the old window stays visible. An unknown level gives 0.
    const double distance = percent / 100.0 * width * (right ? 1 : -1);
    if (!movePlots(distance, false)) {
        qCritical().noquote() << QStringLiteral("VireonixTrendingWidget::%1() - Function movePlots() returned with error.")
                                     .arg(QLatin1String(where));
        emit sig_sendGUIError();
        return;
    }
    // movePlots() was told not to load, so the data for the new window is fetched here.
    if (!refreshPlots()) {
        qCritical().noquote()
            << QStringLiteral("VireonixTrendingWidget::%1() - Function refreshDataForCurrentSelection() returned with error.")
                   .arg(QLatin1String(where));
        emit sig_sendGUIError();
        return;
    }
    markerPlot->reapplySelection();
}

void VireonixTrendingWidget::slot_leftBtnPressed()
{
    page(false, "slot_leftBtnPressed");
}

void VireonixTrendingWidget::slot_rightBtnPressed()
{
    page(true, "slot_rightBtnPressed");
}

// Zooms the plots to a level around the anchor and then makes sure that the EEG page begin is
// still in the window. If one plot fails, those before it in the list already have the new scale.
bool VireonixTrendingWidget::rescalePlots(int zoomIndex, double anchor)
{
    for (VireonixPlotBase* p : plots()) {
        if (!p->rescalePlot(zoomIndex, anchor)) {
            qCritical() << "VireonixTrendingWidget::rescalePlots() - rescaling of plots failed.";
            return false;
        }
    }
    if (!markerPlot)
        return true;
    markerPlot->reapplySelection();
    selectionBegin = markerPlot->selectionBegin;
    selectionEnd = markerPlot->selectionEnd;
    if (globalTimePlot)
        globalTimePlot->setEditorSelection(selectionBegin, selectionEnd, false);
    updateCurrentTimeLabel();
    emit sig_updateEEGPlotPosition(eegSelectionBegin);
    // Done if a time is unset or the page begin lies in the window, with both edges counted as
    // inside.
    if (eegSelectionBegin.is_special() || selectionBegin.is_special() || selectionEnd.is_special()
        || (eegSelectionBegin >= selectionBegin && eegSelectionBegin <= selectionEnd))
        return true;

    // The EEG page back into the trend window, its begin at the centre.
    const long half = (selectionEnd - selectionBegin).total_seconds() / 2;
    const bool before = eegSelectionBegin < selectionBegin;
    const long gap = before ? (selectionBegin - eegSelectionBegin).total_seconds()
                            : (eegSelectionBegin - selectionEnd).total_seconds();
    // The gap brings the page begin to the window's edge and half a window more brings it to the
    // centre. With a window of 3600 s and a page 600 s behind its end, the move is 1800 + 600 =
    // 2400 s, and the new centre is 600 s after the old end.
    const double g = static_cast<double>(half + gap);
    if (!movePlots(before ? -g : g, false)) {
        qCritical() << "VireonixTrendingWidget::rescalePlots() - Function movePlots() returned with error.";
        emit sig_sendGUIError();
        return false;
    }
    if (!refreshPlots()) {
        qCritical() << "VireonixTrendingWidget::rescalePlots() - Function refreshDataForCurrentSelection() returned with "
                       "error.";
        emit sig_sendGUIError();
        return false;
    }
    return true;
}

void VireonixTrendingWidget::slot_zoomValueChanged(int index)
{
    // wheelEvent() sets the combo box after it has rescaled the plots. The signal from that ends
    // here, since the marker plot already has the index, and no second zoom follows.
    if (patientID == -1 || !markerPlot || index == markerPlot->zoomIndex)
        return;
    if (!rescalePlots(index, 0.5)) {
        qCritical() << "VireonixTrendingWidget::slot_zoomValueChanged() - Function rescalePlots() returned with error.";
        emit sig_sendGUIError();
    }
}

void VireonixTrendingWidget::wheelEvent(QWheelEvent* event)
{
    if (!markerPlot || event->source() != Qt::MouseEventNotSynthesized)
        return;
    const QwtScaleDiv& div = markerPlot->axisScaleDiv(QwtPlot::xBottom);
    const double span = div.range();
    const QPoint pos = markerPlot->parentWidget()
                           ? markerPlot->parentWidget()->mapFrom(this, event->position().toPoint())
                           : event->position().toPoint();
    // The anchor is the pointer's place in the window as a fraction, so the zoom is centred on the
    // time under the mouse. On an axis from 1000 to 5000 a pointer at 2000 gives 0.25. An empty
    // range falls back to the middle.
    const double anchor = span != 0 ? (xValueAtParentPosition(markerPlot, pos.x()) - div.lowerBound()) / span : 0.5;
    const int index = markerPlot->zoomIndex + (event->angleDelta().y() > 0 ? 1 : -1);
    // Levels run from 0 to 10. At either end the wheel does nothing.
    if (index > 10 || index < 0)
        return;
    if (!rescalePlots(index, anchor)) {
        qCritical() << "VireonixTrendingWidget::wheelEvent - Function rescalePlots() returned with error.";
        emit sig_sendGUIError();
        return;
    }
    // Must come after rescalePlots(), because slot_zoomValueChanged() would otherwise see a new
    // index and zoom around the middle.
    if (zoomDropDown)
        zoomDropDown->setCurrentIndex(index);
}

bool VireonixTrendingWidget::anyControlUnderMouse() const
{
    for (const QWidget* w : {static_cast<const QWidget*>(zoomDropDown), static_cast<const QWidget*>(trendRightBtn),
                             static_cast<const QWidget*>(trendLeftBtn)})
        if (w && w->underMouse())
            return true;
    return false;
}

void VireonixTrendingWidget::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // Start point for the first step of a drag. mouseMoveEvent() then moves it along.
    if (event->button() == Qt::LeftButton && !isSynthesized(event) && !anyControlUnderMouse())
        lastMousePos = event->localPos();
}

void VireonixTrendingWidget::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // An exact comparison: with a second button held as well, the plots do not move.
    if (!markerPlot || event->buttons() != Qt::LeftButton)
        return;
    if (isSynthesized(event) || anyControlUnderMouse()) {
        event->ignore();
        return;
    }
    QWidget* parent = markerPlot->parentWidget();
    const auto xAt = [&](const QPointF& p) {
        const QPoint q = parent ? parent->mapFrom(this, p.toPoint()) : p.toPoint();
        return xValueAtParentPosition(markerPlot, q.x());
    };
    // Old minus new, so the plots follow the pointer. At 6 s per pixel, a move from x 500 to 520
    // gives -120 s and the window goes to earlier times. No data is loaded until the button is
    // released.
    movePlots(xAt(lastMousePos) - xAt(event->localPos()), false);
    // Purely vertical movement does not count as a drag, so the release is still treated as a
    // click.
    if (event->localPos().x() != lastMousePos.x())
        hasDragged = true;
    lastMousePos = event->localPos();
}

void VireonixTrendingWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (!markerPlot || event->button() != Qt::LeftButton || isSynthesized(event))
        return;
    // After a drag the data for the final window is loaded. After a click the EEG page is centred
    // on the clicked time and the trend window stays where it is.
    if (hasDragged) {
        if (!refreshPlots()) {
            qCritical() << "VireonixTrendingWidget::mouseReleaseEvent() - Function refreshDataForCurrentSelection() "
                           "returned with error.";
            emit sig_sendGUIError();
            return;
        }
        markerPlot->reapplySelection();
    } else {
        const QPoint global = mapToGlobal(event->pos());
        // A click that hit a marker belongs to the marker plot and must not move the page as well.
        // The other plots have no such exception.
        bool onPlot = onWidget(markerPlot->canvas(), global) && !markerPlot->getLastPickHit();
        for (VireonixPlotBase* p : plots())
            if (p != markerPlot && onWidget(p->canvas(), global))
                onPlot = true;
        if (onPlot && !recordingBegin.is_special()) {
            QWidget* parent = markerPlot->parentWidget();
            const QPoint q = parent ? parent->mapFrom(this, event->pos()) : event->pos();
            // Taking off the offset turns the axis value into seconds since the recording begin. A
            // value of 4200 with offset 600 is one hour into the recording.
            const double t = xValueAtParentPosition(markerPlot, q.x()) - markerPlot->hourOffset;
            centreEEGPage(recordingBegin + durationOf(t));
            updateCurrentTimeLabel();
            emit sig_updateEEGPlotPosition(eegSelectionBegin);
        }
    }
    hasDragged = false;
    markerPlot->clearLastPickHit();
}

// Keeps the page length and changes its place: a 30 s page centred on 10:00:00 runs from 09:59:45
// to 10:00:15. If a time is unset, the page stays as it was.
void VireonixTrendingWidget::centreEEGPage(const pt::ptime& t)
{
    if (eegSelectionBegin.is_special() || eegSelectionEnd.is_special() || t.is_special())
        return;
    const pt::time_duration length = eegSelectionEnd - eegSelectionBegin;
    eegSelectionBegin = t - length / 2;
    eegSelectionEnd = eegSelectionBegin + length;
}

void VireonixTrendingWidget::slot_moveDueToMarkerSelection(pt::ptime timeToMove)
{
    if (patientID == -1)
        return;
    // Just the page and the cursor box move here. The trend window is left alone.
    centreEEGPage(timeToMove);
    updateCurrentTimeLabel();
    emit sig_updateEEGPlotPosition(eegSelectionBegin);
}

void VireonixTrendingWidget::setMarkerTimePointToSelect(QString markerTimePoint)
{
    // An ordinary time point waits here until slot_updateEEGSelection() has brought the window to
    // it. The word "clear" is passed to the marker plot immediately and not kept.
    markerTimePointToSelect = markerTimePoint;
    if (markerTimePoint == QLatin1String("clear")) {
        if (markerPlot)
            markerPlot->selectMarkerAtTimePoint(markerTimePoint);
        markerTimePointToSelect.clear();
    }
}

// Takes over a new EEG page and lets the trend window follow when the page leaves it. A page that
// runs over an edge by no more than its own length turns the trend by one step, like the arrow
// buttons; a larger distance makes it jump.
void VireonixTrendingWidget::slot_updateEEGSelection(pt::ptime eegSelBeginTime, pt::ptime eegSelEndTime)
{
    if (patientID == -1)
        return;
    eegSelectionBegin = eegSelBeginTime;
    eegSelectionEnd = eegSelEndTime;
    if (eegSelectionBegin.is_special() || eegSelectionEnd.is_special() || selectionBegin.is_special()
        || selectionEnd.is_special()) {
        updateCurrentTimeLabel();
        return;
    }
    const pt::time_duration length = eegSelectionEnd - eegSelectionBegin;
    const double halfWindow = secondsOf(selectionEnd - selectionBegin) / 2.0;
    bool moved = true;
    if (selectionEnd < eegSelectionEnd) {
        if (eegSelectionEnd - selectionEnd <= length) {
            slot_rightBtnPressed();
            updateCurrentTimeLabel();
            return;
        }
        // Puts the page end at the centre of the window. With a window of 3600 s and a page end
        // 5000 s behind it, the move is 5000 + 1800 = 6800 s. The jump to the left does the same
        // with the page begin.
        moved = movePlots(secondsOf(eegSelectionEnd - selectionEnd) + halfWindow, true);
    } else if (eegSelectionBegin < selectionBegin) {
        if (selectionBegin - eegSelectionBegin <= length) {
            slot_leftBtnPressed();
            updateCurrentTimeLabel();
            return;
        }
        moved = movePlots(-(halfWindow + secondsOf(selectionBegin - eegSelectionBegin)), true);
    }
    if (!moved) {
        qCritical() << "VireonixTrendingWidget::slot_updateEEGSelection() - Function movePlots() returned with error.";
        emit sig_sendGUIError();
        return;
    }
    if (!markerTimePointToSelect.isEmpty() && markerPlot) {
        // The window is in its final place by now, so the marker can be looked up. Clearing the
        // text makes this happen once per request.
        markerPlot->selectMarkerAtTimePoint(markerTimePointToSelect);
        markerTimePointToSelect.clear();
    }
    updateCurrentTimeLabel();
}

// Sets a new trend window on the plots and centres the EEG page in it. While a session is still to
// be restored, the stored EEG time replaces the requested begin.
void VireonixTrendingWidget::slot_updateSelection(pt::ptime selBeginTime, pt::ptime selEndTime)
{
    if (patientID == -1)
        return;
    selectionBegin = selBeginTime;
    selectionEnd = selEndTime;
    if (sessionCache && sessionCache->isSessionRestoreEnabled() && !sessionCache->restoreAlreadyDone()) {
        const int marker = sessionCache->storedMarkerId(patientID);
        if (marker != -1)
            emit sig_selectMarker(marker);
        const pt::ptime stored = sessionCache->storedEegTime(patientID);
        if (!stored.is_special() && !selBeginTime.is_special() && !selEndTime.is_special()) {
            selectionBegin = stored;
            // The restored window keeps the length that was asked for and just its begin changes.
            selectionEnd = stored + (selEndTime - selBeginTime);
        }
        // The global time plot has to be told, because its selection still shows the window from
        // before the restore.
        if (globalTimePlot)
            globalTimePlot->setEditorSelection(selectionBegin, selectionEnd, false);
    }
    for (VireonixPlotBase* p : plots()) {
        if (!p->updateSelection(selectionBegin, selectionEnd)) {
            qCritical() << "VireonixTrendingWidget::slot_updateSelection() - Function updateSelection() of one of the "
                           "called plots returned with error.";
            emit sig_sendGUIError();
            return;
        }
    }
    if (!selectionBegin.is_special() && !selectionEnd.is_special() && !eegSelectionBegin.is_special()
        && !eegSelectionEnd.is_special()) {
        const pt::time_duration length = eegSelectionEnd - eegSelectionBegin;
        // Half the window less half the page: 3600 s and 30 s give a page begin 1800 - 15 = 1785 s
        // into the window.
        eegSelectionBegin = selectionBegin + ((selectionEnd - selectionBegin) / 2 - length / 2);
        eegSelectionEnd = eegSelectionBegin + length;
    }
    updateCurrentTimeLabel();
    emit sig_updateEEGPlotPosition(eegSelectionBegin);
}

// Supplies the page length before the plots load. If the times are set, slot_updateSelection()
// recentres the page in the existing window, and while firstDataPending is set the label update
// then moves it to the recording begin.
void VireonixTrendingWidget::slot_updateTrendingSelectionForFirstData(pt::ptime eegSelBeginTime, pt::ptime eegSelEndTime)
{
    eegSelectionBegin = eegSelBeginTime;
    eegSelectionEnd = eegSelEndTime;
    slot_updateSelection(selectionBegin, selectionEnd);
}

// Reloads the results for the windows already shown, so nothing moves. The first failure is
// reported and ends the slot.
void VireonixTrendingWidget::slot_ratingFilterChanged()
{
    if (patientID == -1 || !globalTimePlot || !markerPlot)
        return;
    if (!globalTimePlot->slot_loadResults(globalTimePlot->patientID)) {
        qCritical() << "VireonixTrendingWidget::slot_ratingFilterChanged() - Function globalTimePlot->refreshResults() "
                       "returned with error.";
        emit sig_sendGUIError();
        return;
    }
    if (!markerPlot->loadResultsForSelection(markerPlot->selectionBegin, markerPlot->selectionEnd)) {
        qCritical() << "VireonixTrendingWidget::slot_ratingFilterChanged() - Function markerPlot->refreshResults() "
                       "returned with error.";
        emit sig_sendGUIError();
        return;
    }
    if (hypnogramPlot && !hypnogramPlot->loadResultsForSelection(hypnogramPlot->selectionBegin, hypnogramPlot->selectionEnd)) {
        qCritical() << "VireonixTrendingWidget::slot_ratingFilterChanged() - Function hypnogramPlot->refreshResults() "
                       "returned with error.";
        emit sig_sendGUIError();
    }
}

void VireonixTrendingWidget::requestPluginUpdate()
{
    if (patientID == -1)
        return;
    // Like plots(), but without the marker plot, which gets no request.
    for (VireonixPlotBase* p : {static_cast<VireonixPlotBase*>(aEEGPlot), static_cast<VireonixPlotBase*>(freqtrendPlot),
                                static_cast<VireonixPlotBase*>(hypnogramPlot),
                                static_cast<VireonixPlotBase*>(plotTimeLine)})
        if (p)
            p->requestPluginUpdate();
}

bool VireonixTrendingWidget::resetPlots()
{
    // Comes first so that slots triggered during the reset find no patient and return.
    patientID = -1;
    if (!globalTimePlot)
        return true;
    if (!globalTimePlot->resetPlot()) {
        qCritical() << "VireonixTrendingWidget::resetPlots() - reset of trend plots failed.";
        return false;
    }
    for (VireonixPlotBase* p : plots()) {
        if (!p->resetPlot()) {
            qCritical() << "VireonixTrendingWidget::resetPlots() - reset of trend plots failed.";
            return false;
        }
    }
    return true;
}

void VireonixTrendingWidget::toggle(QToolButton* button, QWidget* plot, bool shown)
{
    // The arrow points down for an open plot and right for a collapsed one.
    if (button)
        button->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    if (plot)
        plot->setVisible(shown);
}

void VireonixTrendingWidget::slot_toggleAEEGPlotVisibility(bool toggle_)
{
    toggle(collapseAEEGBtn, aEEGPlot, toggle_);
}

void VireonixTrendingWidget::slot_toggleFreqtrendPlotVisibility(bool toggle_)
{
    toggle(collapseFreqtrendBtn, freqtrendPlot, toggle_);
}

void VireonixTrendingWidget::slot_toggleHypnogramPlotVisibility(bool toggle_)
{
    toggle(collapseHypnogramBtn, hypnogramPlot, toggle_);
}

// Places the cursor box over the EEG page and writes the page begin into the label. Every move,
// zoom or resize has to end here, because the box is kept in pixels and does not follow the axis
// by itself.
void VireonixTrendingWidget::updateCurrentTimeLabel()
{
    if (!cursor || !markerPlot)
        return;
    const double length = (eegSelectionBegin.is_special() || eegSelectionEnd.is_special())
                              ? 0.0
                              : secondsOf(eegSelectionEnd - eegSelectionBegin);
    const double offset = markerPlot->hourOffset;
    const auto widthOf = [&](double seconds) {
        // A width is the difference of two mapped positions, so the place of the plot in its
        // parent cancels out.
        return mapPlotXToParentX(markerPlot, seconds + offset) - mapPlotXToParentX(markerPlot, offset);
    };
    const QwtScaleDiv& div = markerPlot->axisScaleDiv(QwtPlot::xBottom);
    const double lower = div.lowerBound();
    // Leaves 13 pixels free above the box and 47 below. At a height of 400 the lower edge is 353
    // and the box is 340 high, so its top is at 13.
    const int boxHeight = height() - 60;
    const int lowerEdge = height() - 47;
    // The plot's columns in this widget's coordinates.
    QWidget* parent = markerPlot->parentWidget();
    const auto columnOf = [&](double x) {
        const int px = mapPlotXToParentX(markerPlot, x);
        return parent && parent != this ? mapFrom(parent, QPoint(px, 0)).x() : px;
    };
    cursor->setGeometry(QRect(QPoint(0, 0), size()));

    // First call after init(): the box goes to the left edge and the page to the recording begin
    // with its length kept. An unset page has length 0. The text label is not touched in this
    // pass.
    if (firstDataPending) {
        cursor->setCursorGeometry(QPoint(columnOf(lower), lowerEdge), QSize(widthOf(length), boxHeight));
        emit sig_updateEEGPlotPosition(markerPlot->selectionBegin);
        if (!recordingBegin.is_special()) {
            eegSelectionBegin = recordingBegin;
            eegSelectionEnd = recordingBegin + durationOf(length);
        }
        firstDataPending = false;
        return;
    }

    if (auto* label = findChild<QLabel*>(QStringLiteral("currentTimeLbl")))
        label->setText(eegSelectionBegin.is_special()
                           ? QString()
                           : QString::fromStdString(pt::to_iso_extended_string(eegSelectionBegin)));
    // Without both times there is no position to compute, so the box is hidden instead of staying
    // at an old place.
    if (eegSelectionBegin.is_special() || recordingBegin.is_special()) {
        cursor->hide();
        return;
    }
    const double b = secondsOf(eegSelectionBegin - recordingBegin) + offset;
    if (b < lower) {
        // The page begins left of the window, so the hidden part is cut off. With the lower bound
        // at 1000, a begin at 990 and a length of 30, a box for the remaining 20 s stands at the
        // left edge. If the cut exceeds the length, the page is wholly outside.
        const double cut = lower - b;
        if (cut > length) {
            cursor->hide();
            return;
        }
        cursor->setCursorGeometry(QPoint(columnOf(lower), lowerEdge), QSize(widthOf(length - cut), boxHeight));
        cursor->show();
        return;
    }
    // Here the page begin lies beyond the right edge, so no part of it can be visible.
    if (b > lower + div.range()) {
        cursor->hide();
        return;
    }
    cursor->setCursorGeometry(QPoint(columnOf(b), lowerEdge), QSize(widthOf(length), boxHeight));
    cursor->show();
}

void VireonixTrendingWidget::resizeEvent(QResizeEvent* event)
{
    // The box depends on this widget's height and on the plot's columns, so a new size makes its
    // old geometry wrong.
    updateCurrentTimeLabel();
    for (VireonixPlotBase* p : plots())
        p->updateOverlayGeometry();
    QWidget::resizeEvent(event);
}
