/*
 * Drives a spectrogram page that requests data from a controller and keeps plots, time line,
 * global plot and cursor box on one window. m_selBegin/m_selEnd is the window shown;
 * m_eegSelBegin/m_eegSelEnd is the EEG section the cursor box marks. Navigation changes the
 * window, then requestUpdate() sends it and sets m_requestPending. Page steps and selections
 * arriving meanwhile go to the event cache, and slot_handleSpectrogramData() replays one after the
 * data is drawn. setPatient() comes before init(); resetWidget() drops the controller and patient.
 * A reporting widget shares the controller, so m_imageGenerationActive makes the page ignore data
 * meant for an image.
 */
#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>

#include "ui_SpectrogramGeneratorWidget.h"
#include "ui_spectrogramOverlayWidget.h"

#include <dbwatcher/WatcherSupport.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <qwt_scale_map.h>

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QThread>
#include <QWheelEvent>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

// Generated forms live in the global namespace; their resources come with the EEG widgets.
static void initSpectrogramResources()
{
    // Qt requires this macro to be used outside any namespace, because it declares the resource's
    // init function at the point of use; inside one the linker would look for the wrong symbol.
    Q_INIT_RESOURCE(VireonixViewerEEGWidget);
}

namespace {

// Maps the zoom index to the window length in seconds, longest first. updateZoomLevels() walks the
// map in key order and relies on the lengths falling, so that the shorter EEG length can close the
// list.
const std::map<int, double> kStandardLevels{{0, 600}, {1, 300}, {2, 180}, {3, 60}, {4, 30}, {5, 15}};
// The cursor box's bottom edge above the page's bottom edge.
constexpr int kCursorBottomDistance = 59;
// How long a report image waits for the page's own request to end.
constexpr int kImageWaitMs = 60000;

// A length of one minute or more is shown in whole minutes, a shorter one in seconds: 300 gives "5
// min", 30 gives "30 sec". The EEG length itself gets no such text, since updateZoomDropDown()
// labels it "EEG range".
QString levelText(double level)
{
    const int minutes = static_cast<int>(level / 60);
    if (minutes != 0)
        return QString::number(minutes) + QStringLiteral(" min");
    return QString::number(level, 'g', 6) + QStringLiteral(" sec");
}

// Signed distance, negative when "to" lies before "from", so it can be passed straight to
// movePlots(). An unset or infinite time on either side gives 0, which callers then see as no
// length or no shift.
double seconds(const pt::ptime& from, const pt::ptime& to)
{
    if (from.is_special() || to.is_special())
        return 0.0;
    return vxtf::durationSeconds(to - from);
}

} // namespace

VireonixSpectrogramWidget::VireonixSpectrogramWidget(QWidget* parent)
    : QWidget(parent), m_overlayUi(new Ui::spectrogramOverlayWidget), m_generatorUi(new Ui::SpectrogramGeneratorWidget)
{
    // Resources and cross-thread types are registered here, before init() builds the forms and
    // connects the controller.
    initSpectrogramResources();
    registerCrossThreadTypes();
}

// The controller and the event cache are created without a parent, so no Qt parent deletes them.
// Deleting a null pointer is harmless, which covers the state after resetWidget().
VireonixSpectrogramWidget::~VireonixSpectrogramWidget()
{
    delete m_controller;
    delete m_eventCache;
}

// Stores the values and does nothing else. They take effect in init(), which passes the connection
// to a new controller and announces the patient to it.
void VireonixSpectrogramWidget::setPatient(const DBConnectionArgs& args, int patientID)
{
    m_dbConnectionArgs = args;
    m_patientId = patientID;
}

// The order of the steps matters. The controller must exist before the reporting widget is
// connected to it, and the overlay step sets m_overlayParent, which the reporting widget takes as
// its parent. A false return leaves the steps already done in place.
bool VireonixSpectrogramWidget::init(DBPatientsWatcher* watcher)
{
    if (!startControllerLogic(watcher)) {
        qCritical().noquote() << "VireonixSpectrogramWidget::init() - Could not start the controller logic.";
        return false;
    }
    if (!initializeWidgets()) {
        qCritical().noquote() << "VireonixSpectrogramWidget::init() - Function initializeWidgets() returned with error.";
        return false;
    }
    if (!initializeOverlayInformationWidget()) {
        qCritical().noquote() << "VireonixSpectrogramWidget::init() - Function initializeOverlayInformationWidget() "
                                 "returned with error.";
        return false;
    }
    if (!initializeReportingWidget()) {
        qCritical().noquote() << "VireonixSpectrogramWidget::init() - Function initializeReportingWidget() returned with "
                                 "error.";
        return false;
    }
    // Sent after the reporting widget has been connected, so that the page and the reporting
    // widget both hear the controller's answer to the new patient.
    emit sig_newPatientUpdateSpectrogram(m_patientId);
    // The flag lets init() run again for another patient without connecting the same controls
    // twice; a second connection would make one click move the page two steps.
    if (m_connectionsPending) {
        if (!makeConnections()) {
            qCritical().noquote() << "VireonixSpectrogramWidget::init() - Function makeConnections() returned with error.";
            return false;
        }
        m_connectionsPending = false;
    }
    // Forgets the range of an earlier patient, so that the next request is not dropped as a repeat
    // in requestUpdate().
    m_lastRequestedBegin = pt::ptime(pt::not_a_date_time);
    m_lastRequestedEnd = pt::ptime(pt::not_a_date_time);
    m_selBegin = m_eegSelBegin;
    m_selEnd = m_eegSelEnd;
    // The full standard list serves until the first EEG or window selection narrows it in
    // updateZoomLevels().
    m_zoomLevels = kStandardLevels;
    // A fresh cache drops events that were queued for an earlier patient.
    delete m_eventCache;
    m_eventCache = new VireonixSpectrogramEventCache();
    if (!m_plotCursor) {
        m_plotCursor = new (std::nothrow) VireonixTFPlotCursor(this);
        if (!m_plotCursor) {
            qCritical().noquote() << "VireonixSpectrogramWidget::init() - Could not allocate instance of PlotCursor().";
            return false;
        }
    }
    m_plotCursor->setGeometry(QRect(pos(), size()));
    m_plotCursor->show();
    return true;
}

// Creates and connects the controller when there is none, and otherwise keeps the one it has.
// resetWidget() deletes it, so the next init() builds a new one with new connections.
bool VireonixSpectrogramWidget::startControllerLogic(DBPatientsWatcher* watcher)
{
    if (!m_controller) {
        m_controller = new VireonixSpectrogramController();
        VireonixSpectrogramController* c = m_controller;
        // The && chain stops at the first connect that fails. Connecting comes before
        // initialize(), so a signal sent during that call already finds its receiver.
        bool ok = static_cast<bool>(connect(this, &VireonixSpectrogramWidget::sig_updateSpectrogram, c,
                                            &VireonixSpectrogramController::slot_handleSpectrogramRequest));
        ok = ok && static_cast<bool>(connect(this, &VireonixSpectrogramWidget::sig_newPatientUpdateSpectrogram, c,
                                             &VireonixSpectrogramController::slot_handleNewPatientSpectrogramRequest));
        ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_sendSpectrogramData, this,
                                             &VireonixSpectrogramWidget::slot_handleSpectrogramData));
        ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_patientInitCompleted, this,
                                             &VireonixSpectrogramWidget::slot_ControllerInitialized));
        ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_saInitIncomplete, this,
                                             &VireonixSpectrogramWidget::slot_saInitIncomplete));
        ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_sendSpectrogramAnalysisErrorMsg, this,
                                             &VireonixSpectrogramWidget::slot_errorFromSpectrogramAnalysis));
        // Signal to signal: the page passes the message on to its own listeners without handling
        // it.
        ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_openPatientCompleted, this,
                                             &VireonixSpectrogramWidget::sig_openPatientCompleted));
        if (!ok) {
            qCritical().noquote() << "VireonixSpectrogramWidget::startControllerLogic() - Could not connect controls.";
            return false;
        }
        if (!c->initialize(watcher, m_dbConnectionArgs)) {
            qCritical().noquote() << "vireonixSpectrogramController->initialize - Initialization failed.";
            return false;
        }
    }
    // Done on each call, so a controller that is kept also receives the current file list.
    m_controller->setFilesToOpen(m_filesToOpen);
    return true;
}

// Looks the controls up by object name, so renaming one in a form makes init() fail. The global
// time plot is sought below the grandparent, the two page buttons below the parent and the rest
// below this widget.
bool VireonixSpectrogramWidget::initializeWidgets()
{
    QWidget* parent = parentWidget();
    QWidget* grandparent = parent ? parent->parentWidget() : nullptr;
    m_globalTimePlot = grandparent ? grandparent->findChild<VireonixPlotGlobalTime*>(QStringLiteral("globalTimePlot"))
                                   : nullptr;
    m_leftBtn = parent ? parent->findChild<QPushButton*>(QStringLiteral("spectrogramLeftBtn")) : nullptr;
    m_rightBtn = parent ? parent->findChild<QPushButton*>(QStringLiteral("spectrogramRightBtn")) : nullptr;
    m_timeLine = findChild<VireonixTFPlotTimeLine*>(QStringLiteral("spectrogramTimeLine"));
    m_maxIntensitySlider = findChild<QSlider*>(QStringLiteral("maxIntensitySlider"));
    m_maxIntensityColorWidget = findChild<QWidget*>(QStringLiteral("maxIntensityColorWidget"));
    m_minIntensityColorLbl = findChild<QLabel*>(QStringLiteral("minIntensityColorLbl"));
    m_maxIntensityColorLbl = findChild<QLabel*>(QStringLiteral("maxIntensityColorLbl"));
    m_minIntensityColorLbl2 = findChild<QLabel*>(QStringLiteral("minIntensityColorLbl2"));
    m_maxIntensityColorLbl2 = findChild<QLabel*>(QStringLiteral("maxIntensityColorLbl2"));
    m_zoomDropDown = findChild<QComboBox*>(QStringLiteral("spectrogramZoomDropDown"));
    if (!m_globalTimePlot || !m_leftBtn || !m_rightBtn || !m_timeLine || !m_maxIntensitySlider
        || !m_maxIntensityColorWidget || !m_minIntensityColorLbl || !m_maxIntensityColorLbl || !m_minIntensityColorLbl2
        || !m_maxIntensityColorLbl2 || !m_zoomDropDown) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeWidgets() - findChild returned NULL.";
        return false;
    }
    // On the first init() the slider is not connected yet, so this moves just the handle. The
    // plots and legend labels get the same value 23 in slot_handleSpectrogramData() when the first
    // data arrives.
    m_maxIntensitySlider->setValue(23);
    // Must follow the lookup above, because the title is placed relative to m_leftBtn.
    placeMontageTitle();
    m_tfPlotWidget = findChild<VireonixTFPlotWidget*>(QStringLiteral("vireonixTFPlotWidget"));
    if (!m_tfPlotWidget) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeWidgets() - findChild returned NULL.";
        return false;
    }
    // The plots, like the time line further down, are given the recording's bounds before their
    // init() runs.
    m_tfPlotWidget->setDataRange(m_recordingBegin, m_recordingEnd);
    if (!m_tfPlotWidget->init()) {
        qCritical().noquote() << "vireonixTFPlotWidget->init() - init failed.";
        return false;
    }
    m_timeLine->referenceTime = m_recordingBegin;
    m_timeLine->endTime = m_recordingEnd;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    m_timeLine->setSizePolicy(policy);
    // Equal minimum and maximum heights pin the time line to 24 pixels, while the width stays free
    // to follow the page.
    m_timeLine->setMinimumSize(0, 24);
    m_timeLine->setMaximumSize(999999, 24);
    if (!m_timeLine->init()) {
        qCritical().noquote() << "plotTimeLine->init() - init failed.";
        return false;
    }
    return true;
}

// Here connect() stands before "&& ok", so the remaining controls are still connected after one
// has failed; the result is false if one or more failed.
bool VireonixSpectrogramWidget::makeConnections()
{
    bool ok = static_cast<bool>(connect(m_maxIntensitySlider, &QSlider::valueChanged, this,
                                        &VireonixSpectrogramWidget::slot_maxIntensitySliderChanged));
    // In Qt 5 currentIndexChanged has an int and a string overload, so the int one has to be
    // picked explicitly.
    ok = static_cast<bool>(connect(m_zoomDropDown, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                                   &VireonixSpectrogramWidget::slot_zoomValueChanged))
        && ok;
    ok = static_cast<bool>(connect(m_leftBtn, &QPushButton::clicked, this, &VireonixSpectrogramWidget::slot_leftBtnPressed))
        && ok;
    ok = static_cast<bool>(connect(m_rightBtn, &QPushButton::clicked, this, &VireonixSpectrogramWidget::slot_rightBtnPressed))
        && ok;
    return ok;
}

// Builds the reporting widget anew on each init(). Deleting the old one also removes its
// connections, so nothing is delivered twice. It needs m_controller and m_overlayParent to be set
// already.
bool VireonixSpectrogramWidget::initializeReportingWidget()
{
    delete m_reporting;
    m_reporting = new (std::nothrow) VireonixSpectrogramReporting(m_overlayParent);
    if (!m_reporting) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeReportingWidget() -> could not allocate object. ";
        return false;
    }
    m_generatorUi->setupUi(m_reporting);
    m_reporting->hide();
    // The form is set up and the recording's bounds are stored before init() is called on the
    // widget.
    m_reporting->setRecordingBeginTime(m_recordingBegin);
    m_reporting->setRecordingEndTime(m_recordingEnd);
    if (!m_reporting->init())
        return false;
    VireonixSpectrogramController* c = m_controller;
    VireonixSpectrogramReporting* r = m_reporting;
    // The reporting widget talks to the same controller as the page, so data for one also reaches
    // the other. On the page's side m_imageGenerationActive keeps the two apart.
    bool ok = static_cast<bool>(connect(r, &VireonixSpectrogramReporting::sig_updateSpectrogram, c,
                                        &VireonixSpectrogramController::slot_handleSpectrogramRequest));
    ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_sendSpectrogramData, r,
                                         &VireonixSpectrogramReporting::slot_handleSpectrogramData));
    ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_patientInitCompleted, r,
                                         &VireonixSpectrogramReporting::slot_ControllerInitialized));
    ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_saInitIncomplete, r,
                                         &VireonixSpectrogramReporting::slot_saInitIncomplete));
    ok = ok && static_cast<bool>(connect(c, &VireonixSpectrogramController::sig_sendSpectrogramAnalysisErrorMsg, r,
                                         &VireonixSpectrogramReporting::slot_errorFromSpectrogramAnalysis));
    ok = ok && static_cast<bool>(connect(this, &VireonixSpectrogramWidget::sig_generateSpectrogramImage, r,
                                         &VireonixSpectrogramReporting::slot_generateSpectrogramImage));
    ok = ok && static_cast<bool>(connect(r, &VireonixSpectrogramReporting::sig_spectrogramImageResult, this,
                                         &VireonixSpectrogramWidget::slot_spectrogramImageResult));
    ok = ok && static_cast<bool>(connect(r, &VireonixSpectrogramReporting::sig_sendError, this,
                                         &VireonixSpectrogramWidget::sig_sendError));
    if (!ok) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeReportingWidget() - Could not connect controls.";
        return false;
    }
    m_reporting->setPatientId(m_patientId);
    return true;
}

// Makes the info button and the overlay panel once. The existing button marks the work as done, so
// a later init() returns at once and keeps m_overlayParent from the first run.
bool VireonixSpectrogramWidget::initializeOverlayInformationWidget()
{
    if (m_overlayInfoBtn)
        return true;
    m_overlayInfoBtn = new (std::nothrow) QPushButton(this);
    if (!m_overlayInfoBtn) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeOverlayInformationWidget() -> could not allocate "
                                 "object. ";
        return false;
    }
    m_overlayInfoBtn->setObjectName(QStringLiteral("overlayInfoWidgetSpectrogramBtn"));
    if (!connect(m_overlayInfoBtn, &QPushButton::clicked, this, &VireonixSpectrogramWidget::slot_overlayInfoWidgetBtnPressed)) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeOverlayInformationWidget() -> not all signal/slot "
                                 "connections successful. ";
        return false;
    }
    m_overlayInfoBtn->setFixedSize(28, 28);
    m_overlayInfoBtn->setIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/infoWidget.png")));
    m_overlayInfoBtn->setIconSize(QSize(28, 28));
    m_overlayInfoBtn->setStyleSheet(QStringLiteral("QPushButton{background-color: transparent; border-color: "
                                                   "transparent;border-style: outset;color: transparent;}"));
    m_overlayInfoBtn->setFlat(true);
    m_overlayInfoBtn->setMouseTracking(true);
    // Top right corner. The button is placed by hand and not by a layout, so resizeEvent() has to
    // repeat this.
    m_overlayInfoBtn->move(width() - m_overlayInfoBtn->width(), 0);
    m_overlayInfoBtn->show();

    QWidget* parent = parentWidget();
    // The panel belongs to the grandparent, so it can cover more than this page and is centred
    // over that larger area. The reporting widget uses the same parent.
    m_overlayParent = parent ? parent->parentWidget() : nullptr;
    delete m_overlayWidget;
    m_overlayWidget = new QWidget(m_overlayParent, Qt::CustomizeWindowHint);
    m_overlayUi->setupUi(m_overlayWidget);
    auto* close = m_overlayWidget->findChild<QPushButton*>(QStringLiteral("closeBtn"));
    if (!close) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeOverlayInformationWidget() -> findChild() returned "
                                 "NULL. ";
        return false;
    }
    if (!connect(close, &QPushButton::clicked, this, &VireonixSpectrogramWidget::slot_closeInfoWidgetBtnPressed)) {
        qCritical().noquote() << "VireonixSpectrogramWidget::initializeOverlayInformationWidget() -> not all signal/slot "
                                 "connections successful. ";
        return false;
    }
    // The panel starts hidden; slot_overlayInfoWidgetBtnPressed() relies on that state to decide
    // between showing and hiding.
    m_overlayWidget->hide();
    return true;
}

// The gate for the page's own requests. A range equal to the last one sent is skipped, so handlers
// may call this freely after an action that changed nothing. m_forceUpdate overrides the check
// when the range is the same but its content is not, as after a montage change.
void VireonixSpectrogramWidget::requestUpdate()
{
    if (m_selBegin == m_lastRequestedBegin && m_selEnd == m_lastRequestedEnd && !m_forceUpdate)
        return;
    m_lastRequestedBegin = m_selBegin;
    m_lastRequestedEnd = m_selEnd;
    m_forceUpdate = false;
    // Set before the signal goes out: with a direct connection the answer could arrive inside the
    // emit, and setting the flag afterwards would leave it on with nothing in flight.
    m_requestPending = true;
    emit sig_updateSpectrogram(m_selBegin, m_selEnd);
}

// Length in seconds of the current zoom level. An index without an entry, such as -1, falls back
// to the highest key, which is the EEG length once updateZoomLevels() has run.
double VireonixSpectrogramWidget::currentWindowLength() const
{
    if (m_zoomLevels.empty())
        return 0.0;
    const auto it = m_zoomLevels.find(m_zoomIndex);
    return it == m_zoomLevels.end() ? m_zoomLevels.rbegin()->second : it->second;
}

// Draws the new data, brings the other views onto the same window, and then deals with what was
// queued while the request was running. It is one of the places that end a pending request.
void VireonixSpectrogramWidget::slot_handleSpectrogramData(VireonixSpectrogramContainer& spectrogramData)
{
    // During image generation the controller's data belongs to the report image, and drawing it
    // would replace the page's own picture.
    if (m_imageGenerationActive)
        return;
    // First data since init() or a reset: the flag is still off here and is switched on below, so
    // the starting intensity is applied once and later slider settings are kept.
    if (!m_spectrogramViewActive)
        slot_maxIntensitySliderChanged(23);
    if (m_tfPlotWidget) {
        m_tfPlotWidget->addSpectrogramData(m_selBegin, m_selEnd, spectrogramData, currentWindowLength());
        m_numColumns = m_tfPlotWidget->getNumberOfColumns();
    }
    if (m_timeLine) {
        // An index of -1 stands for the last level, here turned into that level's real key.
        const int index = m_zoomIndex == -1 && !m_zoomLevels.empty() ? m_zoomLevels.rbegin()->first : m_zoomIndex;
        m_timeLine->initializeXAxis(m_zoomLevels, index);
        m_timeLine->moveToTime(m_selBegin, m_selEnd);
    }
    if (m_globalTimePlot)
        m_globalTimePlot->setEditorSelection(m_selBegin, m_selEnd, false);
    updatePlotCursor();
    emit sig_updateEEGPlotPosition(m_eegSelBegin);
    m_spectrogramViewActive = true;
    // Must be cleared before the replay below. The handlers called there check this flag and would
    // put the event straight back into the cache.
    m_requestPending = false;

    if (!m_eventCache || m_eventCache->isEmpty())
        return;
    if (m_eventCache->loadLastEvent()) {
        bool forward = false;
        if (m_eventCache->isEEGSelectionEvent()) {
            // The times are copied out before clearEvents(), because the handler called afterwards
            // may add new events to the same cache.
            const pt::ptime b = m_eventCache->getLastEventBegin(), e = m_eventCache->getLastEventEnd();
            m_eventCache->clearEvents();
            slot_updateEEGSelection(b, e);
            return;
        }
        if (m_eventCache->isSelectionEvent()) {
            const pt::ptime b = m_eventCache->getLastEventBegin(), e = m_eventCache->getLastEventEnd();
            m_eventCache->clearEvents();
            slot_updateSelection(b, e);
            return;
        }
        // A queued page step is repeated with the same arguments as the buttons use: 1 and 2 for
        // the right one, -1 and 1 for the left one.
        if (m_eventCache->isMoveEvent(forward)) {
            m_eventCache->clearEvents();
            if (forward)
                buttonPressed(1, 2);
            else
                buttonPressed(-1, 1);
            return;
        }
    }
    // Reached when no queued event was replayed. The montage changed after the last request was
    // sent, so m_forceUpdate is normally still set and the unchanged range is fetched again for
    // the new montage.
    if (m_eventCache->isMontageChanged()) {
        m_eventCache->clearMontageChanged();
        if (m_selBegin != m_lastRequestedBegin || m_selEnd != m_lastRequestedEnd || m_forceUpdate)
            requestUpdate();
    } else {
        m_eventCache->clear();
    }
}

// Tells the controller and the reporting widget about the montage and then decides when to fetch.
// The window is unchanged, so without m_forceUpdate the request would be skipped as a repeat.
void VireonixSpectrogramWidget::slot_onMontageChange(QString montageName)
{
    m_forceUpdate = true;
    if (m_controller)
        m_controller->setMontageName(montageName);
    if (m_reporting)
        m_reporting->adjustToMontage(montageName);
    // With a request under way the change is noted in the cache and handled when that request's
    // data arrives. Before the first data nothing is sent, but m_forceUpdate stays set for the
    // next request.
    if (m_requestPending) {
        if (m_eventCache)
            m_eventCache->setMontageChanged(montageName);
    } else if (m_spectrogramViewActive) {
        requestUpdate();
    }
}

// The controller has opened the patient and names the montage's channels, from which the plots are
// built. A failure there is logged, and the title is still updated.
void VireonixSpectrogramWidget::slot_ControllerInitialized(std::vector<QString>& montageChannels)
{
    if (!m_tfPlotWidget || !m_tfPlotWidget->initializeTFplot(montageChannels))
        qCritical().noquote() << "VireonixTFPlotWidget::init() - init failed.";
    if (!m_controller)
        return;
    qInfo().noquote() << QStringLiteral("VireonixSpectrogramWidget - the plots show the montage \"%1\" (%2 channels).")
                             .arg(m_controller->montageName())
                             .arg(montageChannels.size());
    if (m_montageLbl)
        m_montageLbl->setText(tr("Montage: %1").arg(m_controller->montageName()));
}

// Creates the montage title once and puts it into the grid that holds the left page button. If no
// grid contains that button, the label is left without a layout.
void VireonixSpectrogramWidget::placeMontageTitle()
{
    if (m_montageLbl)
        return;
    m_montageLbl = new QLabel(this);
    m_montageLbl->setObjectName(QStringLiteral("spectrogramMontageLbl"));
    // With the Ignored policy the label's text width does not count in the layout, so a long
    // montage name cannot widen the page.
    m_montageLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Below the left page button, in the grid of the page's controls.
    for (QGridLayout* grid : findChildren<QGridLayout*>()) {
        const int index = grid->indexOf(m_leftBtn);
        if (index < 0)
            continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        // row + rows is the first row beneath the button: a button in row 3 that spans 2 rows puts
        // the title in row 5. It spans 4 columns to leave room for the name.
        grid->addWidget(m_montageLbl, row + rows, column, 1, 4, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
}

// Applies the slider value to the plots and rewrites the legend texts. Also called directly for
// the first data, so it must not rely on the slider having sent a signal.
void VireonixSpectrogramWidget::slot_maxIntensitySliderChanged(int v)
{
    if (m_tfPlotWidget)
        m_tfPlotWidget->setMaxIntensity(v);
    // Pairs each legend label with the shift that amplitudeText() applies to the slider value. The
    // two f-suffixed numbers keep their single precision rounding when widened to double.
    const struct
    {
        QLabel* label;
        double shift;
    } labels[] = {{m_minIntensityColorLbl, 20.0},
                  {m_maxIntensityColorLbl, 0.0},
                  {m_minIntensityColorLbl2, static_cast<double>(12.698413f)},
                  {m_maxIntensityColorLbl2, static_cast<double>(4.4444447f)}};
    for (const auto& l : labels)
        if (l.label)
            l.label->setText(VireonixTFPlotWidget::amplitudeText(v, l.shift));
}

void VireonixSpectrogramWidget::slot_errorFromSpectrogramAnalysis(QString errorMsg)
{
    // The request in flight has ended without data.
    m_requestPending = false;
    // A report image's failure is shown by the renderer.
    if (m_imageGenerationActive)
        return;
    QMessageBox box(QMessageBox::Critical, tr("Spectrogram analysis"),
                    tr("Spectrogram Analysis reported an error: ") + errorMsg, QMessageBox::Ok, this);
    // exec() runs its own event loop until the box is closed, so other slots may run in the
    // meantime; they must already find the pending flag cleared.
    box.exec();
    emit sig_sendGUIError();
}

void VireonixSpectrogramWidget::slot_saInitIncomplete()
{
    // The reporting widget is connected to the same signal, so the page stays quiet while an image
    // is being made.
    if (!m_imageGenerationActive)
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_saInitIncomplete(): The initialization of the "
                                 "Spectrogram Analysis has not been completed.";
}

// Starts a report image for a marker. Both early returns answer with an empty pixmap, so the
// requester still gets a result for that marker id and is not left waiting.
void VireonixSpectrogramWidget::slot_generateSpectrogramImage(s_marker marker, double, double, double)
{
    if (!m_reporting || m_patientId == -1) {
        emit sig_spectrogramImageResult(marker.markerId, QPixmap());
        return;
    }
    // The page's own request ends first; its data would otherwise land in the image.
    QElapsedTimer waited;
    waited.start();
    // The answer that clears m_requestPending may have to come through the event loop, so events
    // are processed inside the wait. Without that the loop could run its full 60 seconds for data
    // that is already queued. The short sleep keeps it from using a whole processor core.
    while (m_requestPending && waited.elapsed() < kImageWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (m_requestPending)
            QThread::msleep(20);
    }
    if (m_requestPending) {
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_generateSpectrogramImage - the pending spectrogram did "
                                 "not arrive; no image for marker "
                + QString::number(marker.markerId) + QLatin1Char('.');
        emit sig_spectrogramImageResult(marker.markerId, QPixmap());
        return;
    }
    // Set only now, after the page's own request has ended: from here on
    // slot_handleSpectrogramData() discards what arrives. slot_spectrogramImageResult() clears it
    // again.
    m_imageGenerationActive = true;
    // The picture names the montage its plots show.
    if (m_controller && !m_controller->montageName().isEmpty())
        m_reporting->montageName = m_controller->montageName();
    emit sig_generateSpectrogramImage(marker);
}

// The flag is cleared before the result is passed on, so a receiver that starts the next image or
// moves the page finds the page in its normal state.
void VireonixSpectrogramWidget::slot_spectrogramImageResult(int markerId, QPixmap scaledPixmap)
{
    m_imageGenerationActive = false;
    emit sig_spectrogramImageResult(markerId, scaledPixmap);
}

void VireonixSpectrogramWidget::slot_overlayInfoWidgetBtnPressed()
{
    if (!m_overlayWidget)
        return;
    // isHidden() asks for the panel's own state and does not depend on whether its parent is
    // visible at the moment.
    if (m_overlayWidget->isHidden()) {
        // The position is worked out on each opening, and raise() puts the panel above its sibling
        // widgets.
        placeOverlay();
        m_overlayWidget->show();
        m_overlayWidget->raise();
    } else {
        m_overlayWidget->hide();
    }
}

void VireonixSpectrogramWidget::slot_closeInfoWidgetBtnPressed()
{
    if (m_overlayWidget)
        m_overlayWidget->hide();
}

// Centres the panel in its parent: a parent 1000 wide and a panel 400 wide give x = 300. Without a
// parent there is nothing to centre in, so the panel stays where it is.
void VireonixSpectrogramWidget::placeOverlay()
{
    if (!m_overlayWidget || !m_overlayParent)
        return;
    const QSize s = m_overlayWidget->size();
    m_overlayWidget->move((m_overlayParent->width() - s.width()) / 2, (m_overlayParent->height() - s.height()) / 2);
}

// Takes the page back to having no patient. An id of -1 marks that state, and the button and
// selection handlers return early on it. setPatient() and init() are needed before the page is
// used again.
void VireonixSpectrogramWidget::resetWidget()
{
    if (m_patientId != -1) {
        if (m_timeLine)
            m_timeLine->resetXAxis();
        // Qt removes the controller's connections along with it. The pointer is set to null so
        // that startControllerLogic() builds a new one. The slider and button connections belong
        // to the page and stay.
        delete m_controller;
        m_controller = nullptr;
        delete m_eventCache;
        m_eventCache = nullptr;
    }
    if (m_montageLbl)
        m_montageLbl->clear();
    m_patientId = -1;
    m_spectrogramViewActive = false;
    m_requestPending = false;
    // Index 2 is the 180 second level, which matches the three minute window that
    // slot_updateSelection() opens while m_firstSelection is set.
    m_zoomIndex = 2;
    m_firstSelection = true;
    m_forceUpdate = false;
}

// ---- navigation

void VireonixSpectrogramWidget::updateZoomLevels()
{
    // Keeps the standard lengths that exceed the EEG length, numbers them from 0 and appends the
    // EEG length as the last level. An EEG length of 20 s gives 600, 300, 180, 60, 30, 20; one of
    // 60 s gives 600, 300, 180, 60.
    const double eegLength = seconds(m_eegSelBegin, m_eegSelEnd);
    std::map<int, double> levels;
    int index = 0;
    // The comparison is strict, so a standard length equal to the EEG length is not listed twice.
    for (const auto& [key, length] : kStandardLevels)
        if (length > eegLength)
            levels[index++] = length;
    // This entry is added without a condition, so the map is not empty afterwards and callers may
    // use rbegin(). Its key is the highest one.
    levels[index] = eegLength;
    m_zoomLevels = levels;
}

// Rebuilds the list for the current EEG length and keeps the user's choice where possible. List
// positions and keys of m_zoomLevels match afterwards, which lets other methods look a level up by
// the drop-down's current index.
void VireonixSpectrogramWidget::updateZoomDropDown()
{
    updateZoomLevels();
    if (!m_zoomDropDown)
        return;
    // Has to be read before clear(). "EEG range" moves as the number of levels changes, so the
    // choice is remembered as "the last one" and not by number: index 5 of six entries becomes
    // index 3 of four.
    const bool lastShown = m_zoomDropDown->count() > 0 && m_zoomDropDown->currentIndex() == m_zoomDropDown->count() - 1;
    // Clearing, filling and selecting would each run slot_zoomValueChanged() and rescale the
    // plots. The earlier blocking state is restored at the end, not simply switched off, so a
    // caller's own block survives.
    const bool blocked = m_zoomDropDown->blockSignals(true);
    m_zoomDropDown->clear();
    const double last = m_zoomLevels.rbegin()->second;
    for (const auto& [key, length] : m_zoomLevels) {
        if (key == m_zoomLevels.rbegin()->first)
            break;
        if (length > last)
            m_zoomDropDown->addItem(levelText(length));
    }
    m_zoomDropDown->addItem(tr("EEG range"));
    int index = m_zoomIndex;
    // An index past the end of a shortened list also falls back to "EEG range".
    if (lastShown || m_zoomIndex == -1 || m_zoomIndex >= m_zoomDropDown->count())
        index = m_zoomDropDown->count() - 1;
    m_zoomIndex = index;
    m_zoomDropDown->setCurrentIndex(index);
    m_zoomDropDown->blockSignals(blocked);
}

// Changes the plots and the time line to another level without requesting data; the caller does
// that when it has finished moving. The anchor is the fraction of the visible range that stays in
// place, 0.5 being the centre.
bool VireonixSpectrogramWidget::rescalePlots(int zoomIndex, double anchor)
{
    const auto level = m_zoomLevels.find(zoomIndex);
    const double length = level == m_zoomLevels.end() ? 0.0 : level->second;
    // Number of spectrogram columns for the new window, cut to a whole number: an output rate of 2
    // per second and a 180 s level give 360. Without a controller or a known level it is 0.
    const int columns = m_controller ? static_cast<int>(m_controller->getOutputSamplingRate() * length) : 0;
    // The plots and the time line are attempted separately, so one may have changed when the other
    // fails. m_selBegin and m_selEnd keep their old values in that case.
    const bool plotsOk = m_tfPlotWidget && m_tfPlotWidget->rescale(zoomIndex, anchor, m_zoomLevels, columns);
    const bool lineOk = m_timeLine && m_timeLine->rescale(zoomIndex, m_zoomLevels, anchor);
    if (!plotsOk || !lineOk) {
        qCritical().noquote() << "VireonixSpectrogramWidget::rescalePlots() - rescaling of plots failed.";
        return false;
    }
    // The shown window is read back from the views, since they work out the new bounds from the
    // anchor. The time line stands in while there are no plots.
    if (!m_tfPlotWidget->getPlots().empty()) {
        m_selBegin = m_tfPlotWidget->getPlotBeginTime();
        m_selEnd = m_tfPlotWidget->getPlotEndTime();
    } else {
        m_selBegin = m_timeLine->shownBegin;
        m_selEnd = m_timeLine->shownEnd;
    }
    if (m_globalTimePlot)
        m_globalTimePlot->setEditorSelection(m_selBegin, m_selEnd, false);
    updatePlotCursor();
    emit sig_updateEEGPlotPosition(m_eegSelBegin);
    return true;
}

// Shifts the window by deltaSec, positive towards later times, and requests nothing. A drag can
// therefore call it many times and have data fetched once on release.
bool VireonixSpectrogramWidget::movePlots(double deltaSec, bool updateCursorPosition)
{
    // The column count comes from the first data set, so moving fails until something has been
    // drawn.
    if (m_numColumns == 0) {
        qCritical().noquote() << "VireonixSpectrogramWidget::movePlots(double deltaSec, bool updateCursorPosition): Could "
                                 "not obtain the awaitedTimePoint.";
        return false;
    }
    if (m_tfPlotWidget)
        m_tfPlotWidget->moveBy(deltaSec);
    if (m_timeLine)
        m_timeLine->moveBy(deltaSec, m_zoomLevels);
    // The same shift goes on both ends, which keeps the window's length.
    const pt::time_duration shift = vxtf::secondsToDuration(deltaSec);
    m_selBegin += shift;
    m_selEnd += shift;
    if (m_globalTimePlot)
        m_globalTimePlot->setEditorSelection(m_selBegin, m_selEnd, false);
    updatePlotCursor();
    // The flag is true for moves that follow a change of the EEG selection. The EEG view knows
    // that position already, so it is not sent back from here.
    if (!updateCursorPosition)
        emit sig_updateEEGPlotPosition(m_eegSelBegin);
    return true;
}

// Common code of the two page buttons and of their replay from the cache. direction is -1 or 1 and
// gives the sign of the step; eventKind is what the cache stores, 1 for back and 2 for forward.
// The selection handlers store 3 and 4.
void VireonixSpectrogramWidget::buttonPressed(int direction, int eventKind)
{
    if (m_patientId == -1)
        return;
    if (m_requestPending) {
        if (m_eventCache)
            m_eventCache->addEvent(eventKind, pt::ptime(pt::not_a_date_time), pt::ptime(pt::not_a_date_time));
        return;
    }
    // Read on each press, so a changed setting applies to the next step. A missing entry counts as
    // 0 percent: nothing moves, and requestUpdate() then sees the old range.
    const QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    const int percent =
        settings.value(QStringLiteral("UserSettings/PageMovementSettings/trendingAreaPercentMovementValue"), 0).toInt();
    double window = 0.0;
    if (m_zoomDropDown && m_zoomDropDown->currentIndex() >= 0) {
        const auto it = m_zoomLevels.find(m_zoomDropDown->currentIndex());
        window = it == m_zoomLevels.end() ? 0.0 : it->second;
    }
    // The step is a share of the visible window: 180 s at 50 percent moves by 90 s, with a
    // negative sign for the left button.
    if (movePlots(direction * window * percent / 100.0, false)) {
        // Takes the times the plots show in place of the calculated ones, so that the range
        // requested is the range displayed.
        if (m_tfPlotWidget && !m_tfPlotWidget->getPlots().empty()) {
            m_selBegin = m_tfPlotWidget->getPlotBeginTime();
            m_selEnd = m_tfPlotWidget->getPlotEndTime();
        }
        requestUpdate();
    } else {
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_rightBtnPressed() - Function movePlots() returned with "
                                 "error.";
        emit sig_sendGUIError();
    }
}

void VireonixSpectrogramWidget::slot_leftBtnPressed()
{
    buttonPressed(-1, 1);
}

void VireonixSpectrogramWidget::slot_rightBtnPressed()
{
    buttonPressed(1, 2);
}

// A fixed step of 30 seconds, independent of the zoom level and of the percentage setting used by
// the page buttons.
void VireonixSpectrogramWidget::move30SecondsBack()
{
    if (movePlots(-30, false)) {
        requestUpdate();
    } else {
        qCritical().noquote() << "VireonixSpectrogramWidget::move30SecondsBack() - Function movePlots() returned with "
                                 "error.";
        emit sig_sendGUIError();
    }
}

void VireonixSpectrogramWidget::move30SecondsForward()
{
    if (movePlots(30, false)) {
        requestUpdate();
    } else {
        qCritical().noquote() << "VireonixSpectrogramWidget::move30SecondsForward() - Function movePlots() returned with "
                                 "error.";
        emit sig_sendGUIError();
    }
}

// Runs when the user picks a level. Code that sets the drop-down itself blocks signals; the check
// for an equal index also stops a call that would change nothing.
void VireonixSpectrogramWidget::slot_zoomValueChanged(int index)
{
    if (index == m_zoomIndex)
        return;
    if (m_requestPending) {
        // While a request is running the choice is refused, and the drop-down is put back to the
        // level in use so that it does not show one the plots lack.
        if (m_zoomDropDown) {
            const bool blocked = m_zoomDropDown->blockSignals(true);
            m_zoomDropDown->setCurrentIndex(m_zoomIndex);
            m_zoomDropDown->blockSignals(blocked);
        }
        updateZoomDropDown();
        return;
    }
    m_zoomIndex = index;
    // The drop-down gives no mouse position, so the window is rescaled about its centre.
    if (!rescalePlots(index, 0.5)) {
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_zoomValueChanged() - Function rescalePlots() returned "
                                 "with error.";
        emit sig_sendGUIError();
        return;
    }
    // A standard level is done after rescaling. The last entry, "EEG range", needs one step more,
    // because its window must start where the EEG selection starts.
    if (m_zoomDropDown && index != m_zoomDropDown->count() - 1) {
        requestUpdate();
        return;
    }
    // Example: window 0 to 180 s, EEG selection 20 to 40 s. Rescaling to 20 s about the centre
    // shows 80 to 100 s, and the move of 20 - 80 = -60 s brings it to 20 to 40 s.
    if (movePlots(seconds(m_selBegin, m_eegSelBegin), false)) {
        requestUpdate();
    } else {
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_zoomValueChanged() - Function movePlots() returned with "
                                 "error.";
        emit sig_sendGUIError();
    }
}

void VireonixSpectrogramWidget::wheelEvent(QWheelEvent* event)
{
    performWheelEvent(event);
}

// Zooms about the time under the mouse. Expects an event whose position is relative to this
// widget. Events the system synthesises from touch input are ignored, as in the mouse handlers.
void VireonixSpectrogramWidget::performWheelEvent(QWheelEvent* event)
{
    if (!m_tfPlotWidget || event->source() == Qt::MouseEventSynthesizedBySystem)
        return;
    if (m_requestPending) {
        if (m_zoomDropDown) {
            const bool blocked = m_zoomDropDown->blockSignals(true);
            m_zoomDropDown->setCurrentIndex(m_zoomIndex);
            m_zoomDropDown->blockSignals(blocked);
        }
        updateZoomDropDown();
        return;
    }
    const int index = m_zoomDropDown ? m_zoomDropDown->currentIndex() : m_zoomIndex;
    const int x = m_tfPlotWidget->mapFrom(this, event->position().toPoint()).x();
    const double range = m_tfPlotWidget->getXAxisRange();
    // Position of the mouse as a fraction of the visible range: with a lower bound of 600 and a
    // range of 180, a mouse at 645 gives 0.25. An empty range would divide by zero, so the centre
    // is used.
    const double anchor = range > 0 ? (m_tfPlotWidget->xValueAtPosition(x) - m_tfPlotWidget->getXAxisLowerBound()) / range
                                    : 0.5;
    // Higher indexes hold shorter windows, so turning the wheel up zooms in. At either end of the
    // list there is no further level and nothing is rescaled.
    const int next = event->angleDelta().y() > 0 ? index + 1 : index - 1;
    if (next >= 0 && m_zoomLevels.count(next) != 0) {
        if (rescalePlots(next, anchor)) {
            // The drop-down's handler rescales about the centre; the wheel's anchor stays.
            const int before = m_zoomIndex;
            // Updated after a successful rescale, so a failure leaves the index on the level that
            // was in use.
            m_zoomIndex = next;
            if (m_zoomDropDown) {
                const bool blocked = m_zoomDropDown->blockSignals(true);
                m_zoomDropDown->setCurrentIndex(next);
                m_zoomDropDown->blockSignals(blocked);
            }
            Q_UNUSED(before);
        } else {
            qCritical().noquote() << "VireonixSpectrogramWidget::performWheelEvent - Function rescalePlots() returned "
                                     "with error.";
            emit sig_sendGUIError();
        }
    }
    // Called even if the level did not change; requestUpdate() drops the call when the range is
    // the same.
    requestUpdate();
}

// Tells whether a point in this widget's coordinates lies on a control. legendOnly limits the test
// to the colour bar and its labels. Null and hidden controls are skipped, so the space they would
// take does not block the mouse.
bool VireonixSpectrogramWidget::isOverControls(const QPoint& pos, bool legendOnly) const
{
    std::vector<QWidget*> controls{m_maxIntensityColorWidget, m_minIntensityColorLbl, m_maxIntensityColorLbl,
                                   m_minIntensityColorLbl2, m_maxIntensityColorLbl2};
    if (!legendOnly) {
        controls.push_back(m_zoomDropDown);
        controls.push_back(m_leftBtn);
        controls.push_back(m_rightBtn);
        controls.push_back(m_maxIntensitySlider);
    }
    for (QWidget* w : controls) {
        if (!w || !w->isVisible())
            continue;
        // mapTo() wants a non-const ancestor; the cast is for that signature, and the call just
        // converts coordinates.
        const QRect r(w->mapTo(const_cast<VireonixSpectrogramWidget*>(this), QPoint(0, 0)), w->size());
        if (r.contains(pos))
            return true;
    }
    return false;
}

// True over the drawing area of a plot or of the time line. Their axes and margins do not count,
// so a click there does not move the EEG selection.
bool VireonixSpectrogramWidget::isOverCanvas(const QPoint& pos) const
{
    std::vector<QWidget*> canvases;
    if (m_tfPlotWidget)
        for (VireonixTFPlot* plot : m_tfPlotWidget->getPlots())
            canvases.push_back(plot->canvas());
    if (m_timeLine)
        canvases.push_back(m_timeLine->canvas());
    for (QWidget* c : canvases) {
        const QRect r(c->mapTo(const_cast<VireonixSpectrogramWidget*>(this), QPoint(0, 0)), c->size());
        if (r.contains(pos))
            return true;
    }
    return false;
}

void VireonixSpectrogramWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->source() == Qt::MouseEventSynthesizedBySystem || event->button() != Qt::LeftButton || m_requestPending)
        return;
    if (isOverControls(event->pos(), false)) {
        // An ignored mouse event is passed on to the parent widget, so a press on a control does
        // not start a drag here.
        event->ignore();
        return;
    }
    // Start of a possible drag; mouseMoveEvent() measures its first step from here.
    m_lastMouseX = event->pos().x();
    m_lastMouseY = event->pos().y();
}

// Drags the window along with the mouse and leaves fetching the data to mouseReleaseEvent(). The
// pressed button is read from buttons(), because button() reports none for move events.
void VireonixSpectrogramWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (event->source() == Qt::MouseEventSynthesizedBySystem || !(event->buttons() & Qt::LeftButton) || m_requestPending
        || !m_tfPlotWidget || m_tfPlotWidget->getPlots().empty())
        return;
    if (isOverControls(event->pos(), false)) {
        event->ignore();
        return;
    }
    const int from = m_tfPlotWidget->mapFrom(this, QPoint(static_cast<int>(m_lastMouseX), 0)).x();
    const int to = m_tfPlotWidget->mapFrom(this, event->pos()).x();
    // Old position minus new, so the picture follows the mouse: dragging right from the 110 s mark
    // to the 120 s mark gives -10, and earlier times come into view.
    const double delta = m_tfPlotWidget->xValueAtPosition(from) - m_tfPlotWidget->xValueAtPosition(to);
    if (movePlots(delta, false)) {
        // A purely vertical movement does not count as a drag, so the release is still treated as
        // a click.
        if (event->pos().x() != static_cast<int>(m_lastMouseX))
            m_mouseDragged = true;
        // Each step is measured from the previous one. After a failed move the old point stays,
        // and the next event covers that distance as well.
        m_lastMouseX = event->pos().x();
        m_lastMouseY = event->pos().y();
    } else {
        qCritical().noquote() << "VireonixSpectrogramWidget::mouseMoveEvent() - Function movePlots() returned with error.";
        emit sig_sendGUIError();
    }
}

// Ends a drag by requesting the new window, or treats the release as a click that centres the EEG
// selection on the clicked time. A release over the legend counts as no click on the plots.
void VireonixSpectrogramWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->source() == Qt::MouseEventSynthesizedBySystem || event->button() != Qt::LeftButton || m_requestPending)
        return;
    if (m_mouseDragged || isOverControls(event->pos(), true)) {
        if (m_tfPlotWidget && !m_tfPlotWidget->getPlots().empty()) {
            m_selBegin = m_tfPlotWidget->getPlotBeginTime();
            m_selEnd = m_tfPlotWidget->getPlotEndTime();
        }
        requestUpdate();
        m_mouseDragged = false;
        return;
    }
    if (isOverCanvas(event->pos()) && m_tfPlotWidget && !m_tfPlotWidget->getPlots().empty()
        && !m_recordingBegin.is_special() && !m_eegSelBegin.is_special() && !m_eegSelEnd.is_special()) {
        const int x = m_tfPlotWidget->mapFrom(this, event->pos()).x();
        // The axis value minus the plots' offset is the number of seconds since the recording
        // began.
        const pt::ptime t = m_recordingBegin
            + vxtf::secondsToDuration(m_tfPlotWidget->xValueAtPosition(x) - m_tfPlotWidget->getTimeOffset());
        const pt::time_duration length = m_eegSelEnd - m_eegSelBegin;
        // The selection is centred on the click with its length kept: a click at 100 s with a 20 s
        // section gives 90 to 110 s. The end is derived from the new begin, so halving whole
        // microseconds cannot change the length.
        m_eegSelBegin = t - pt::microseconds(length.total_microseconds() / 2);
        m_eegSelEnd = m_eegSelBegin + length;
        // The window itself has not moved, so the cursor box and the EEG view are updated and no
        // data is requested.
        updatePlotCursor();
        emit sig_updateEEGPlotPosition(m_eegSelBegin);
    }
    m_mouseDragged = false;
}

// Follows a new EEG selection. A changed length also changes the zoom levels, so the plots are
// rescaled; with an equal length the window moves only if the selection reaches outside it.
void VireonixSpectrogramWidget::slot_updateEEGSelection(pt::ptime begin, pt::ptime end)
{
    if (m_patientId == -1)
        return;
    // The old length has to be taken before the members are overwritten below.
    const double oldLength = seconds(m_eegSelBegin, m_eegSelEnd);
    const double newLength = seconds(begin, end);
    m_eegSelBegin = begin;
    m_eegSelEnd = end;
    // The cursor box follows at once, even if the rest has to wait in the cache for the running
    // request.
    updatePlotCursor();
    if (m_requestPending) {
        if (m_eventCache)
            m_eventCache->addEvent(3, begin, end);
        return;
    }
    updateZoomDropDown();
    const bool lastShown = m_zoomDropDown && m_zoomDropDown->currentIndex() == m_zoomDropDown->count() - 1;
    auto failedRescale = [this] {
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_updateEEGSelection() - Function rescalePlots() returned "
                                 "with error.";
        emit sig_sendGUIError();
    };
    auto failedMove = [this] {
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_updateEEGSelection() - Function movePlots() returned "
                                 "with error.";
        emit sig_sendGUIError();
    };
    if (newLength != oldLength) {
        // A standard level stays in use after a change of length, as does a window that encloses
        // the new selection on both sides. Otherwise the page is in "EEG range" and the window has
        // to take on the new selection.
        if (!lastShown || (m_selBegin < begin && end < m_selEnd)) {
            if (!rescalePlots(m_zoomIndex, 0.5))
                return failedRescale();
            requestUpdate();
            return;
        }
        m_selBegin = m_eegSelBegin;
        m_selEnd = m_eegSelEnd;
        if (!rescalePlots(m_zoomLevels.rbegin()->first, 0.5))
            return failedRescale();
        // rescalePlots() has just reset m_selBegin to what the plots show. This shift removes the
        // remaining gap, so that the window starts with the EEG selection.
        if (!movePlots(seconds(m_selBegin, m_eegSelBegin), true))
            return failedMove();
        requestUpdate();
        return;
    }
    // In "EEG range" the window is the selection itself, so no half window is added to the jumps
    // below.
    const double shown = lastShown ? 0.0 : seconds(m_selBegin, m_selEnd);
    if (end > m_selEnd) {
        const double distance = seconds(m_selEnd, end);
        // A far jump puts the selection's end in the middle: window 0 to 180 s, selection 280 to
        // 300 s, so 120 + 90 = 210 and the window becomes 210 to 390 s. A near one turns the page:
        // selection 170 to 190 s moves the window by 170, to start with the selection. A selection
        // at the recording's end also takes the second way.
        const double delta = distance > newLength && m_recordingEnd != m_eegSelEnd ? distance + shown / 2
                                                                                   : seconds(m_selBegin, m_eegSelBegin);
        if (!movePlots(delta, true))
            return failedMove();
        requestUpdate();
        if (m_globalTimePlot)
            m_globalTimePlot->setEditorSelection(m_selBegin, m_selEnd, false);
        return;
    }
    // The selection lies within the window, so nothing moves and no data is fetched.
    if (begin >= m_selBegin) {
        if (m_globalTimePlot)
            m_globalTimePlot->setEditorSelection(m_selBegin, m_selEnd, false);
        return;
    }
    const double distance = seconds(begin, m_selBegin);
    // Mirror of the case above. Window 300 to 480 s and selection 100 to 120 s: distance 200,
    // shift -290, window 10 to 190 s with the selection's begin in the middle. A near selection,
    // or one at the start of the recording, becomes the window's left edge instead.
    const double delta = distance > newLength && m_recordingBegin != begin ? -(shown / 2 + std::fabs(distance))
                                                                          : seconds(m_selBegin, m_eegSelBegin);
    if (!movePlots(delta, true))
        return failedMove();
    requestUpdate();
    if (m_globalTimePlot)
        m_globalTimePlot->setEditorSelection(m_selBegin, m_selEnd, false);
}

void VireonixSpectrogramWidget::slot_updateResizeSpectrogramWidget(pt::ptime begin, pt::ptime end)
{
    // Before the first data the plots have no columns and movePlots() would fail, so a resize is
    // ignored until then.
    if (m_spectrogramViewActive)
        slot_updateEEGSelection(begin, end);
}

// Sets the shown window directly, where slot_updateEEGSelection() sets the EEG section and lets
// the window follow. Unset times are refused, as the arithmetic below needs real ones.
void VireonixSpectrogramWidget::slot_updateSelection(pt::ptime begin, pt::ptime end)
{
    if (m_patientId == -1 || begin.is_special() || end.is_special())
        return;
    // An unset EEG selection counts as zero length, so it becomes a single point in the middle of
    // the new window.
    const pt::time_duration eegLength =
        m_eegSelBegin.is_special() || m_eegSelEnd.is_special() ? pt::time_duration(0, 0, 0) : m_eegSelEnd - m_eegSelBegin;
    // Places the EEG section in the middle of the given range with its length kept: a range of 0
    // to 180 s and a 20 s section give 80 to 100 s.
    m_eegSelBegin = begin + (pt::microseconds((end - begin).total_microseconds() / 2)
                             - pt::microseconds(eegLength.total_microseconds() / 2));
    m_eegSelEnd = m_eegSelBegin + eegLength;
    updatePlotCursor();
    // Returns before m_firstSelection is looked at, so a first selection that had to wait still
    // opens the three minute window when it is replayed.
    if (m_requestPending) {
        if (m_eventCache)
            m_eventCache->addEvent(4, begin, end);
        return;
    }
    if (m_firstSelection) {
        const pt::ptime centre = begin + pt::microseconds((end - begin).total_microseconds() / 2);
        // The first window is 180 s about the centre of the selection. With the centre 40 s after
        // the recording's start it would begin at -50 s, so it is moved to the start and covers 0
        // to 180 s; the end is derived from the begin to keep the length.
        m_selBegin = centre - pt::seconds(90);
        if (!m_recordingBegin.is_special() && m_selBegin < m_recordingBegin)
            m_selBegin = m_recordingBegin;
        m_selEnd = m_selBegin + pt::seconds(180);
        m_zoomIndex = 2;
        if (m_zoomDropDown) {
            const bool blocked = m_zoomDropDown->blockSignals(true);
            m_zoomDropDown->setCurrentIndex(2);
            m_zoomDropDown->blockSignals(blocked);
        }
        m_firstSelection = false;
    } else {
        m_selBegin = begin;
        m_selEnd = end;
    }
    // May replace the index set above if the current EEG length leaves fewer levels than that.
    updateZoomDropDown();
    if (m_timeLine) {
        const int index = m_zoomIndex == -1 ? m_zoomLevels.rbegin()->first : m_zoomIndex;
        // The time line is moved at once. The plots follow when the requested data arrives in
        // slot_handleSpectrogramData().
        m_timeLine->initializeXAxis(m_zoomLevels, index);
        m_timeLine->moveToTime(m_selBegin, m_selEnd);
    }
    requestUpdate();
    emit sig_updateEEGPlotPosition(m_eegSelBegin);
}

// Places the cursor box that marks the EEG selection on the time line. Times are turned into axis
// values (seconds since the recording began plus the time line's offset) and then into this
// widget's pixels. Needs the recording's begin and the EEG selection to be set.
void VireonixSpectrogramWidget::updatePlotCursor()
{
    if (!m_plotCursor || !m_timeLine || m_recordingBegin.is_special() || m_eegSelBegin.is_special())
        return;
    const double b = seconds(m_recordingBegin, m_eegSelBegin);
    const double length = seconds(m_eegSelBegin, m_eegSelEnd);
    const double o = m_timeLine->timeOffset;
    const QwtInterval axis = m_timeLine->axisInterval(QwtPlot::xBottom);
    const double lo = axis.minValue();
    const double r = axis.width();
    auto x = [this](double v) { return mapPlotXToParentX(m_timeLine, v); };
    // The box is positioned from the page's bottom edge, so it keeps its distance from it when the
    // page changes height.
    const int y = height() - kCursorBottomDistance;
    const int h = m_timeLine->canvas()->height();
    // The selection starts before the visible axis, so the hidden part is cut off. Axis from 100
    // to 280, offset 0, selection 90 to 110: 10 s are hidden, and the box starts at 100 with the
    // width of the other 10 s. If more is hidden than the selection is long, the box disappears.
    if (lo > b + o) {
        const double hidden = lo - (b + o);
        if (hidden > length) {
            m_plotCursor->hide();
            return;
        }
        m_plotCursor->setCursorGeometry(QPoint(x(b + o + hidden), y), QSize(x(length - hidden + o) - x(o), h));
        m_plotCursor->show();
        return;
    }
    // The selection starts beyond the right end of the axis, so there is nothing to mark.
    if (b + o > lo + r) {
        m_plotCursor->hide();
        return;
    }
    m_plotCursor->show();
    // The width is the distance between two mapped axis values, which converts a length in seconds
    // to pixels at the current zoom.
    m_plotCursor->setCursorGeometry(QPoint(x(b + o), y), QSize(x(length + o) - x(o), h));
}

// The cursor box, the info button and the overlay panel are placed by hand, so a new size means
// placing them again.
void VireonixSpectrogramWidget::resizeEvent(QResizeEvent* event)
{
    updatePlotCursor();
    if (m_overlayInfoBtn)
        m_overlayInfoBtn->move(width() - m_overlayInfoBtn->width(), 0);
    placeOverlay();
    QWidget::resizeEvent(event);
}
