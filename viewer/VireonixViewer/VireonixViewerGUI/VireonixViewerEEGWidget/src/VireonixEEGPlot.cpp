/*
 * Draws pages of multichannel EEG as stacked Qwt curves and ties markers, measuring and an info
 * panel to the plot. init() builds the fixed parts, initSession() connects the data reader, and
 * initializeCurves() and initializeDataBuffer() prepare for the channel setup. showData() then
 * copies a block into plotBuffer, scales and offsets it, sets both axes and lets updateCurves()
 * point the curves and the measuring overlay at the buffer. Curves, buffer columns and channel
 * names share one running order across the groups. Sizes on screen are worked out in centimetres
 * through dotsPerCmX and dotsPerCmY.
 */
#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include "QwtLayoutSupport.h"

#include <vireonixviewereegwidget/PlotMarkerEditor.h>
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>
#include <vireonixviewereegwidget/VireonixMarkerDialog.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <platform/Folders.h>
#include <resultreader/ResultReader.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpacerItem>
#include <QWheelEvent>

#include <qwt_painter.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <cmath>
#include <map>
#include <new>

namespace pt = boost::posix_time;

// Q_INIT_RESOURCE cannot be used inside a namespace, so this helper stands at global scope.
static void initEEGWidgetResources()
{
    Q_INIT_RESOURCE(VireonixViewerEEGWidget);
}

namespace {

// Splits the value because the two parts are added as whole counts: 2.75 becomes 2 s and 750000
// µs. Both parts are truncated towards zero and keep the sign, so -1.5 becomes -1 s and -500000
// µs.
pt::time_duration secondsToDuration(double seconds)
{
    const double whole = std::trunc(seconds);
    const double micro = std::trunc((seconds - whole) * 1e6);
    return pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<long>(micro));
}

pt::ptime addSeconds(const pt::ptime& t, double seconds)
{
    // not_a_date_time and the infinities are returned as they are.
    if (t.is_special())
        return t;
    return t + secondsToDuration(seconds);
}

} // namespace

// Converts a pixel column of the plot's parent to an x axis value, going from parent to plot to
// canvas, since the canvas map counts from the canvas edge. Without a parent, x is taken as a plot
// coordinate.
double xValueAtParentPosition(QwtPlot* plot, int x)
{
    if (!plot)
        return 0.0;
    QPoint p(x, 0);
    if (QWidget* parent = plot->parentWidget())
        p = plot->mapFrom(parent, p);
    p = plot->canvas()->mapFrom(plot, p);
    return plot->canvasMap(QwtPlot::xBottom).invTransform(p.x());
}

int mapPlotXToParentX(QwtPlot* plot, double x)
{
    if (!plot)
        return 0;
    // transform() takes a pair of maps, so a dummy y of 0.0 goes along and is dropped. The column
    // is moved on by one and truncated: 120.3 becomes 121.
    const QPointF c = QwtScaleMap::transform(plot->canvasMap(QwtPlot::xBottom), plot->canvasMap(QwtPlot::yLeft),
                                             QPointF(x, 0.0));
    QPoint p(static_cast<int>(c.x() + 1.0), 0);
    p = plot->canvas()->mapTo(plot, p);
    return plot->mapToParent(p).x();
}

VireonixEEGPlot::VireonixEEGPlot(QWidget* parent) : QwtPlot(parent)
{
    initEEGWidgetResources();
    // Qwt cuts every polyline into pieces of seven points for the raster engine of old Qt
    // versions; Qt 5 strokes a page's curve in one call, in linear time and to the same pixels.
    QwtPainter::setPolylineSplitting(false);
    // Registering the pointer type by name lets it travel through queued signal connections.
    qRegisterMetaType<PlotMarkerShapeItem*>("PlotMarkerShapeItem*");
    setAttribute(Qt::WA_AcceptTouchEvents);
}

VireonixEEGPlot::~VireonixEEGPlot()
{
    // Curves go first because they hold raw pointers into plotBuffer. resetPlot() merely hides the
    // marker items, so they are deleted in the loop below. Deleting a plot item detaches it, which
    // keeps the QwtPlot destructor from deleting it a second time.
    resetPlot();
    for (auto& slot : markerItems)
        delete slot.second;
    markerItems.clear();
    delete addMarkerAction;
    delete editMarkerAction;
    delete deleteMarkerAction;
    delete grid;
    delete plotBuffer;
    delete dataReader;
    if (noDataLabel) {
        noDataLabel->detach();
        delete noDataLabel;
    }
    delete infoButton;
    delete infoWidget;
    delete markerEditor;
    delete measureOverlay;
    delete yScaleDiv;
}

// Goes straight to QWidget::event() and so bypasses QwtPlot::event(), which would update the
// layout on LayoutRequest and replot on PolishRequest. Layout and drawing here depend on
// resizeEvent() and on explicit calls such as replot().
bool VireonixEEGPlot::event(QEvent* e)
{
    return QWidget::event(e);
}

// isImageGeneratorPlot must be set before this call: it decides the background colour, the
// resolution and whether the info panel exists. A false return can leave the plot partly built.
bool VireonixEEGPlot::init()
{
    const QColor window = isImageGeneratorPlot ? QColor(255, 255, 255) : QColor(217, 217, 217);
    QPalette palette;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        palette.setBrush(group, QPalette::Window, window);
        palette.setBrush(group, QPalette::Text, QColor(0, 0, 0));
    }
    axisWidget(QwtPlot::xBottom)->setPalette(palette);
    axisWidget(QwtPlot::yLeft)->setPalette(palette);
    canvas()->setPalette(palette);
    setPalette(palette);
    setCanvasBackground(window);
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas())) {
        c->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
        // Drawn straight into the window's backing store: a pixmap of its own would be made,
        // filled and copied again on every page.
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
        // A replot asks for the canvas to be painted with the window's next update: the several
        // replots of a page are drawn and sent to the screen once.
        c->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, false);
        c->setFrameShadow(QFrame::Plain);
        c->setFrameShape(QFrame::NoFrame);
    }

    if (!markerPicker) {
        markerPicker = new (std::nothrow) MarkerPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
        if (!markerPicker) {
            qCritical().noquote() << "VireonixEEGPlot::init() - Unable to allocate memory for a MarkerPicker.";
            return false;
        }
        pickerMachine = new (std::nothrow) QwtPickerClickPointMachine();
        if (!pickerMachine) {
            qCritical().noquote() << "VireonixEEGPlot::init() - Unable to allocate memory for a QwtPickerTrackerMachine.";
            return false;
        }
        // Binding the arrow patterns to key 0 stops the arrow keys from moving the picker.
        for (int key : {QwtEventPattern::KeyLeft, QwtEventPattern::KeyRight, QwtEventPattern::KeyUp,
                        QwtEventPattern::KeyDown})
            markerPicker->setKeyPattern(static_cast<QwtEventPattern::KeyPatternCode>(key), 0, Qt::NoModifier);
        pickerMachine->setState(0);
        // The picker takes ownership of the state machine, which is why the destructor does not
        // delete it.
        markerPicker->setStateMachine(pickerMachine);
        if (!connect(markerPicker, SIGNAL(selected(QPointF)), this, SLOT(slot_pointInPlotSelected(QPointF)))) {
            qCritical().noquote() << "VireonixEEGPlot::init() - not all signal slot connections successful.";
            return false;
        }
    }

    noDataLabel = new (std::nothrow) QwtPlotTextLabel();
    if (!noDataLabel) {
        qCritical().noquote() << "VireonixEEGPlot::initializeYAxis - allocation failed.";
        return false;
    }
    QwtText text(tr("No EEG data available."));
    text.setRenderFlags(Qt::AlignHCenter | Qt::AlignVCenter);
    // The application's font in full: drawn on the window as it was in a pixmap of the canvas.
    QFont bold = QApplication::font();
    bold.setBold(true);
    bold.resolve(QFont::AllPropertiesResolved);
    text.setFont(bold);
    text.setColor(QColor(180, 0, 0));
    noDataLabel->setText(text);
    noDataLabel->attach(this);
    // Stays hidden until showCurves(false) reports that there is no data.
    noDataLabel->hide();
    alignCanvasToScales(this, false);

    grid = new (std::nothrow) QwtPlotGrid();
    if (!grid) {
        qCritical().noquote() << "VireonixEEGPlot::addGrid - could not allocate object.";
        qCritical().noquote() << "VireonixEEGPlot::init() - Function addGrid() returned with error.";
        return false;
    }
    QPen major(QColor(Qt::black), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    QPen minor(QColor(Qt::gray), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    grid->setMajorPen(major);
    grid->setMinorPen(minor);
    grid->attach(this);
    grid->enableY(false);
    grid->enableYMin(false);
    // Leaves vertical lines at the major x ticks, which showData() puts on whole seconds.
    grid->enableX(true);
    grid->enableXMin(false);

    // The axes are hidden, but their scales still drive the canvas maps. Auto scaling is switched
    // off because showData() and updateScaleDivY() set the ranges themselves.
    enableAxis(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::xBottom, false);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        setAxisAutoScale(axis, false);
    axisWidget(QwtPlot::yLeft)->setMinBorderDist(0, 0);

    // Images use a fixed 150 dots per inch, about 59.06 per cm, so their scale does not depend on
    // the screen. On screen the physical resolution is a starting value that
    // updateScrenCalibration() can replace.
    if (isImageGeneratorPlot) {
        dpiX = dpiY = 150;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        dpiX = static_cast<int>(screen->physicalDotsPerInchX());
        dpiY = static_cast<int>(screen->physicalDotsPerInchY());
    }
    dotsPerCmY = dpiY / 2.54;
    dotsPerCmX = dpiX / 2.54;
    if (!isImageGeneratorPlot)
        updateScrenCalibration();

    if (!createActions()) {
        qCritical().noquote() << "VireonixEEGPlot::init() -> function createActions() returned false. ";
        return false;
    }

    if (!infoButton) {
        infoButton = new (std::nothrow) QPushButton(canvas());
        if (!infoButton) {
            qCritical().noquote() << "VireonixEEGPlot::init() -> could not allocate object. ";
            return false;
        }
        infoButton->setObjectName(QStringLiteral("overlayInfoWidgetEEGBtn"));
        if (!connect(infoButton, SIGNAL(clicked()), this, SLOT(slot_overlayInfoWidgetBtnPressed()))) {
            qCritical().noquote() << "VireonixEEGPlot::init() -> not all signal/slot connections successful. ";
            return false;
        }
        infoButton->setVisible(!isImageGeneratorPlot);
        infoButton->setFixedSize(28, 28);
        infoButton->setIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/infoWidget.png")));
        infoButton->setIconSize(QSize(28, 28));
        infoButton->setStyleSheet(QStringLiteral(
            "QPushButton{background-color: transparent; border-color: transparent;border-style: outset;color: transparent;}"));
        infoButton->move(canvas()->width() - infoButton->width(), 0);
        infoButton->setFlat(true);
    }

    if (!isImageGeneratorPlot) {
        QWidget* p = parentWidget();
        // The panel is hung three levels up, where those ancestors exist, so that it can extend
        // beyond the plot; otherwise the direct parent is used. positionInfoWidgets() centres it
        // in the same widget.
        infoWidgetParent = p && p->parentWidget() && p->parentWidget()->parentWidget() ? p->parentWidget()->parentWidget()
                                                                                        : p;
        delete infoWidget;
        infoWidget = new (std::nothrow) QWidget(infoWidgetParent, Qt::CustomizeWindowHint);
        if (!infoWidget) {
            qCritical().noquote() << "VireonixEEGPlot::init() -> could not allocate object. ";
            return false;
        }
        infoWidget->setObjectName(QStringLiteral("EEGOverlayWidget"));
        infoWidget->resize(378, 465);
        infoWidget->setStyleSheet(QStringLiteral(
            "QWidget#EEGOverlayWidget{border: 2px solid gray; background-color: rgb(225,225,225);}"));
        infoWidget->setWindowTitle(QStringLiteral("Form"));
        auto* layout = new QGridLayout(infoWidget);
        layout->setObjectName(QStringLiteral("gridLayout"));
        layout->setContentsMargins(0, 0, 0, 0);
        auto* closeBtn = new QPushButton(infoWidget);
        closeBtn->setObjectName(QStringLiteral("closeBtn"));
        closeBtn->setFlat(true);
        closeBtn->setIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/close.png")));
        layout->addWidget(closeBtn, 1, 1);
        layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
        auto* h = new QHBoxLayout();
        h->setObjectName(QStringLiteral("horizontalLayout"));
        h->setContentsMargins(6, 6, 6, 6);
        auto* scroll = new QScrollArea(infoWidget);
        scroll->setObjectName(QStringLiteral("scrollArea"));
        scroll->setWidgetResizable(true);
        auto* contents = new QWidget();
        contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        contents->setGeometry(0, 0, 364, 421);
        auto* h2 = new QHBoxLayout(contents);
        h2->setObjectName(QStringLiteral("horizontalLayout_2"));
        auto* label = new QLabel(contents);
        label->setObjectName(QStringLiteral("label"));
        label->setScaledContents(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setText(QCoreApplication::translate(
            "EEGOverlayWidget",
            "<html><body>"
            "<p style=\"font-size:10pt; font-weight:600;\">EEG</p>"
            "<p style=\"font-size:10pt;\">The EEG plot shows data of Halden\u2122 Tessel electrodes. </p>"
            "<p style=\"font-size:10pt;\">Electrode contacts are named as follows:</p>"
            "<p style=\"font-size:10pt;\">1. Proximal electrode (P): the electrode next to the amplifier housing</p>"
            "<p style=\"font-size:10pt;\">2. Distal electrode (D): the electrode on the tip of the Tessel implant</p>"
            "<p style=\"font-size:10pt;\">3. Center electrode(C): the electrode between D and P electrode </p>"
            "<p style=\"font-size:10pt;\"><img src=\":/file_/Resources/VireonixViewer/EEG1.png\"/></p>"
            "</body></html>"));
        h2->addWidget(label);
        scroll->setWidget(contents);
        h->addWidget(scroll);
        layout->addLayout(h, 2, 0, 1, 2);
        QPushButton* found = infoWidget->findChild<QPushButton*>(QStringLiteral("closeBtn"));
        if (!found) {
            qCritical().noquote() << "VireonixEEGPlot::init() -> findChild() returned nullptr. ";
            return false;
        }
        if (!connect(found, SIGNAL(clicked()), this, SLOT(slot_closeInfoWidgetBtnPressed()))) {
            qCritical().noquote() << "VireonixEEGPlot::init() -> not all signal/slot connections successful. ";
            return false;
        }
        infoWidget->hide();
    }
    // Delivers mouse moves without a pressed button, which the measuring overlay needs to change
    // the cursor near an edge.
    canvas()->setMouseTracking(true);
    return true;
}

// Hands the session's connection, patient and time range to the reader, so these members have to
// be filled in beforehand. They are copied into the reader ahead of its init(). A reader from an
// earlier session is used again.
bool VireonixEEGPlot::initSession(DBMarkersWatcher* watcher)
{
    dbMarkersWatcher = watcher;
    if (!dataReader)
        dataReader = new (std::nothrow) ResultReader();
    if (!dataReader) {
        qCritical().noquote() << "VireonixEEGPlot::init - unable to allocate object.";
        return false;
    }
    dataReader->shareThreadConnection = true;
    dataReader->dbConnectionArgs = connectionArgs;
    dataReader->patientID = patientID;
    dataReader->referenceBegin = dataBeginTime;
    dataReader->referenceEnd = dataEndTime;
    if (!dataReader->init(watcher, nullptr)) {
        qCritical().noquote() << "VireonixEEGPlot::init - Called function dataReader->init() returned with error.";
        return false;
    }
    createMarkerEditor();
    createMeasureEditor();
    return true;
}

// Reads the calibrated dots per centimetre from an INI file. A missing key falls back to the
// screen's resolution, or to 96 dots per inch without a screen, which is 37.8 per cm. A key that
// is present must hold a positive number with a decimal point; "37,8" is rejected, the error
// signal is emitted and that value stays unchanged.
void VireonixEEGPlot::updateScrenCalibration()
{
    const QString path = vx::machineDataFolder() + QStringLiteral("/Velk/") + QStringLiteral("ScreenCalibration") + QStringLiteral(".ini");
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("UserSettings/ScreenCalibration"));
    QScreen* screen = QGuiApplication::primaryScreen();
    const unsigned defY = screen ? static_cast<unsigned>(screen->physicalDotsPerInchY()) : 96u;
    const unsigned defX = screen ? static_cast<unsigned>(screen->physicalDotsPerInchX()) : 96u;
    bool ok = true;
    const double y = settings.contains(QStringLiteral("dotsPerCm_Y"))
                         ? static_cast<double>(settings.value(QStringLiteral("dotsPerCm_Y")).toString().toFloat(&ok))
                         : defY / 2.54;
    // Written as !(y > 0) so that NaN is rejected along with zero and negative values. ok starts
    // as true, which lets the fallback through without a conversion.
    if (!ok || !(y > 0)) {
        qCritical().noquote() << "VireonixEEGPlot::slot_updateScrenCalibration() - dotsPerCm_Y seems not to be a floating point number.";
        emit sig_sendGUIError();
        return;
    }
    dotsPerCmY = y;
    const double x = settings.contains(QStringLiteral("dotsPerCm_X"))
                         ? static_cast<double>(settings.value(QStringLiteral("dotsPerCm_X")).toString().toFloat(&ok))
                         : defX / 2.54;
    if (!ok || !(x > 0)) {
        qCritical().noquote() << "VireonixEEGPlot::slot_updateScrenCalibration() - dotsPerCm_X seems not to be a floating point number.";
        emit sig_sendGUIError();
        return;
    }
    dotsPerCmX = x;
}

void VireonixEEGPlot::initializeXAxis()
{
    enableAxis(QwtPlot::xBottom, false);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        setAxisAutoScale(axis, false);
}

// Rebuilds the curves from channelSetup, nested as curves[group][channel]. It has to run again
// after the setup changes, because showData() checks a block against the names in channelSetup
// while updateCurves() walks through these lists.
bool VireonixEEGPlot::initializeCurves()
{
    for (auto& group : curves)
        for (QwtPlotCurve* c : group)
            delete c;
    curves.clear();
    curveEnabled.clear();
    int running = 0;
    for (const s_channelGroup& g : channelSetup.groups) {
        curves.append(QList<QwtPlotCurve*>());
        curveEnabled.append(QList<bool>());
        for (const QString& name : g.channels) {
            auto* curve = new (std::nothrow) QwtPlotCurve(name);
            if (!curve) {
                qCritical().noquote() << "VireonixEEGPlot::initializeCurves - Not enough memory allocating for EEG Curve.";
                return false;
            }
            QPen pen = curve->pen();
            pen.setBrush(QColor(0, 0, 0));
            curve->setPen(pen);
            // Z counts from 1 across the groups, so later channels are drawn over earlier ones.
            // slot_isChannelEnabled() computes the same number when it restores a curve.
            curve->setZ(++running);
            // Leaves out points that fall on the same pixel, which shortens the polyline of a
            // dense page.
            curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
            curve->setTitle(name);
            curve->attach(this);
            curves.last().append(curve);
            curveEnabled.last().append(true);
        }
    }
    return true;
}

bool VireonixEEGPlot::initializeDataBuffer()
{
    int width = 0;
    for (QScreen* screen : QGuiApplication::screens())
        width = std::max(width, screen->geometry().x() + screen->geometry().width());
    const int samples = dotsPerCmX > 0 ? static_cast<int>(width / dotsPerCmX * 3.0 * samplesPerSecond) : 0;
    if (!plotBuffer)
        plotBuffer = new (std::nothrow) VireonixEEGPlotBuffer();
    if (!plotBuffer) {
        qCritical().noquote() << "VireonixEEGPlot::initializeDataArrays - not able to allocate object.";
        qCritical().noquote() << "VireonixEEGPlot::initializeDataBuffer() - Function initializeDataArrays() returned with error.";
        return false;
    }
    plotBuffer->samplingRate = samplesPerSecond;
    if (!plotBuffer->initializeData(samples, 10)) {
        qCritical().noquote() << "Not enough memory for allocating buffers for EEG Plot.";
        qCritical().noquote() << "VireonixEEGPlot::initializeDataBuffer() - Function initializeDataArrays() returned with error.";
        return false;
    }
    return true;
}

// xResolution is in seconds per centimetre: a canvas of 1000 pixels at 40 dots per cm is 25 cm
// wide and shows 8.25 s at 0.33. Image plots use the given imageSeconds, whatever their width.
double VireonixEEGPlot::getVisibleSeconds() const
{
    if (isImageGeneratorPlot)
        return imageSeconds;
    return dotsPerCmX > 0 ? canvas()->width() / dotsPerCmX * xResolution : 0.0;
}

pt::ptime VireonixEEGPlot::getEndTime() const
{
    return addSeconds(beginTime, getVisibleSeconds());
}

// Part of the begin time after the full second: 10:00:00.250 gives 0.25. Starting the x axis there
// makes its whole numbers coincide with full clock seconds.
double VireonixEEGPlot::getBeginTimeFraction() const
{
    if (beginTime.is_special())
        return 0.0;
    return (beginTime.time_of_day().total_microseconds() % 1000000) / 1e6;
}

// Takes one page with samples in rows and channels in columns. An empty block or one with the
// wrong number of columns returns early and leaves the previous page in place. The order matters:
// filling and scaling come before the channel offsets, and the curves are connected last.
void VireonixEEGPlot::showData(ublas_matrix_fc block)
{
    const int r = static_cast<int>(block.size1());
    const int c = static_cast<int>(block.size2());
    if (r == 0 || !plotBuffer)
        return;
    int names = 0;
    for (const s_channelGroup& g : channelSetup.groups)
        names += static_cast<int>(g.channels.size());
    if (names != c) {
        qCritical().noquote() << "VireonixEEGPlot::showData - the block has" << c << "columns but the channel setup"
                              << names << "channels: block dropped.";
        return;
    }
    channelCount = c;
    sampleCount = r;
    plotBuffer->sampleCount = r;
    plotBuffer->channelCount = c;
    plotBuffer->samplingRate = samplesPerSecond;
    plotBuffer->setScaleFactors(std::vector<double>(c, 1.0));
    // The factor turns signal units into axis units: with yAxisUnitsPerCm = 70 and yResolution =
    // 35 it is 2, so a deflection of 35 takes 70 axis units, or one centimetre.
    const std::vector<double> factors(names, yAxisUnitsPerCm / yResolution);
    const double f = getBeginTimeFraction();
    plotBuffer->timeOffset = f;
    if (!plotBuffer->fillData(0, block)) {
        qCritical().noquote() << "VireonixEEGPlot::showData - the block could not be stored: block dropped.";
        // With both counts at zero, a later rescaleCurves() hands the curves no samples.
        channelCount = sampleCount = 0;
        return;
    }
    plotBuffer->applyScaleFactors(factors);
    updateChannelOffsets();
    // The page's scale with its ticks on whole seconds, laid out now for the markers' positions;
    // the replot of the curves below draws it.
    if (plotBuffer->checkBuffer()) {
        // For f = 0.25 and 8.25 visible seconds the axis runs from 0.25 to 8.5 with major ticks at
        // 1 to 8.
        setAxisScale(QwtPlot::xBottom, f, f + getVisibleSeconds(), 1.0);
        updateAxes();
    }
    updateScaleDivY();
    createMarkerEditor();
    createMeasureEditor();
    updateCurves(0, sampleCount);
    positionInfoWidgets();
}

// Returns the distance between channels in axis units: 15 cm at 70 units per cm with 4 channels
// gives 1050 / 5 = 210. PlotMeasureOverlay::updateMeasureRect() divides the canvas height by
// channels + 1 as well, so a change here has to be made there too.
double VireonixEEGPlot::computeChannelSpacing(double heightInCm, std::vector<int>& groupNumbers) const
{
    groupNumbers.resize(channelCount, 0);
    int k = 0;
    for (int g = 0; g < static_cast<int>(channelSetup.groups.size()); ++g)
        for (size_t i = 0; i < channelSetup.groups[g].channels.size(); ++i, ++k)
            if (channelCount - 1 - k >= 0)
                groupNumbers[channelCount - 1 - k] = g;
    return heightInCm * yAxisUnitsPerCm / (channelCount + 1);
}

void VireonixEEGPlot::updateChannelOffsets()
{
    if (!plotBuffer || dotsPerCmY <= 0)
        return;
    std::vector<int> groupNumbers;
    const double spacing = computeChannelSpacing(canvas()->height() / dotsPerCmY, groupNumbers);
    plotBuffer->updateCurveData(spacing, sampleCount, groupNumbers);
}

// Builds the y scale from the canvas height, with ticks at 1, 0.1 and 0.05 cm. The loops stop
// below h, so the interval ends at the last minor tick, slightly under the full height: for 10 cm
// at 70 units per cm that is about 696.5, not 700.
bool VireonixEEGPlot::updateScaleDivY()
{
    const double h = dotsPerCmY > 0 ? canvas()->height() / dotsPerCmY : 0.0;
    setAxisScale(QwtPlot::yLeft, 0, h * yAxisUnitsPerCm);
    QList<double> major, medium, minor;
    for (int k = 0; k < h; ++k)
        major << k * yAxisUnitsPerCm;
    for (float d = 0.0f; d < h; d += 0.1f)
        medium << d * yAxisUnitsPerCm;
    for (float e = 0.0f; e < h; e += 0.05f)
        minor << e * yAxisUnitsPerCm;
    // A canvas without height yields no ticks; the single 0 keeps first() and last() valid.
    if (major.isEmpty()) major << 0;
    if (medium.isEmpty()) medium << 0;
    if (minor.isEmpty()) minor << 0;
    if (!yScaleDiv) {
        yScaleDiv = new (std::nothrow) QwtScaleDiv(minor.first(), minor.last());
        if (!yScaleDiv) {
            qCritical().noquote() << "VireonixEEGPlot::updateScaleDivY - not able to allocate object.";
            return false;
        }
    }
    yScaleDiv->setTicks(QwtScaleDiv::MajorTick, major);
    yScaleDiv->setTicks(QwtScaleDiv::MediumTick, medium);
    yScaleDiv->setTicks(QwtScaleDiv::MinorTick, minor);
    yScaleDiv->setInterval(minor.first(), minor.last());
    setAxisScaleDiv(QwtPlot::yLeft, *yScaleDiv);
    return true;
}

// Applies a changed yResolution to the page already in the buffer, without new data from the
// reader. updateCurves() has replotted before the y scale is set, so the final replot() is needed
// to draw the new scale.
void VireonixEEGPlot::rescaleCurves()
{
    if (!plotBuffer)
        return;
    int names = 0;
    for (const s_channelGroup& g : channelSetup.groups)
        names += static_cast<int>(g.channels.size());
    plotBuffer->applyScaleFactors(std::vector<double>(names, yAxisUnitsPerCm / yResolution));
    updateChannelOffsets();
    updateCurves(0, sampleCount);
    updateScaleDivY();
    replot();
}

// Points the curves at the samples from first up to, but not including, end. setRawSamples()
// copies nothing, so the buffer arrays have to outlive their use by the curves. Channels beyond
// the buffer's columns get an empty curve.
void VireonixEEGPlot::updateCurves(double first, double end)
{
    if (measureOverlay)
        measureOverlay->clearChannelData();
    const int f = static_cast<int>(first);
    const int count = static_cast<int>(end - first);
    int n = 0;
    for (int g = 0; g < curves.size(); ++g)
        for (int i = 0; i < curves[g].size(); ++i, ++n) {
            if (!plotBuffer || n >= plotBuffer->channelCount || !plotBuffer->dataRows) {
                curves[g][i]->setRawSamples(nullptr, nullptr, 0);
                continue;
            }
            curves[g][i]->setRawSamples(plotBuffer->timeValues.get() + f, plotBuffer->curveRows[n].get() + f, count);
            if (measureOverlay) {
                const double scale = n < static_cast<int>(plotBuffer->targetScaleFactors.size())
                                         ? plotBuffer->targetScaleFactors[n]
                                         : 1.0;
                // The curve draws curveRows, while the overlay measures dataRows and divides the
                // scale out again. The title serves as label and has to equal the channel name,
                // since the overlay looks entries up by it.
                measureOverlay->addChannelData(curves[g][i]->title().text(), plotBuffer->timeValues.get() + f,
                                               plotBuffer->dataRows[n].get() + f, count, scale);
            }
        }
    replot();
    // Called after the new pointers are registered, so an open result box shows the values of the
    // current page.
    if (measureOverlay)
        measureOverlay->updateOverlay();
}

// Greys a channel out or restores it; the curve stays visible and is still measured. With groups
// of 4 and 4, group 1 and index 2 give running = 6 and Z = 7, the value from initializeCurves(). A
// disabled curve drops to Z = 1 and half transparency. Indexes out of range are ignored.
void VireonixEEGPlot::slot_isChannelEnabled(int index, int groupindex, bool isCurveEnabled)
{
    if (groupindex < 0 || groupindex >= curves.size() || index < 0 || index >= curves[groupindex].size())
        return;
    int running = 0;
    for (int g = 0; g < groupindex; ++g)
        running += curves[g].size();
    running += index;
    QwtPlotCurve* curve = curves[groupindex][index];
    QPen pen = curve->pen();
    if (isCurveEnabled) {
        curve->setZ(running + 1);
        pen.setBrush(QColor(0, 0, 0, 255));
    } else {
        curve->setZ(1);
        pen.setBrush(QColor(120, 120, 120, 127));
    }
    curveEnabled[groupindex][index] = isCurveEnabled;
    curve->setPen(pen);
    replot();
}

void VireonixEEGPlot::showCurves(bool dataAvailable)
{
    // Replotted only when something shows or hides (most pages change neither).
    bool changed = false;
    // Label and curves are opposites: a label whose visibility equals dataAvailable is in the
    // wrong state and is switched.
    if (noDataLabel && noDataLabel->isVisible() == dataAvailable) {
        noDataLabel->setVisible(!dataAvailable);
        changed = true;
    }
    for (auto& group : curves)
        for (QwtPlotCurve* c : group)
            if (c->isVisible() != dataAvailable) {
                c->setVisible(dataAvailable);
                changed = true;
            }
    if (changed)
        replot();
    // Without data this also removes a measurement in progress. An inactive overlay is left as it
    // is.
    if (measureOverlay && measureOverlay->isActive())
        measureOverlay->setMeasuringAllowed(dataAvailable);
}

// Measuring and marker editing exclude each other, so a drag on the canvas is not taken by both.
void VireonixEEGPlot::setMeasureMode(bool on)
{
    if (measureOverlay)
        measureOverlay->setActive(on);
    if (markerEditor)
        markerEditor->setEditorEnabled(!on);
}

void VireonixEEGPlot::updateMeasureOverlay()
{
    if (measureOverlay)
        measureOverlay->resetOverlay();
}

void VireonixEEGPlot::resetPlot()
{
    for (auto& group : curves)
        for (QwtPlotCurve* c : group)
            delete c;
    curves.clear();
    curveEnabled.clear();
    // The marker items are kept for reuse; an id of -1 marks a free slot.
    for (auto& slot : markerItems) {
        slot.first = -1;
        if (slot.second)
            slot.second->hide();
    }
    selectedMarkerID = -1;
    // Image plots keep the resolutions set for them; a screen plot returns to its defaults.
    if (!isImageGeneratorPlot) {
        xResolution = 0.33;
        yResolution = 70.0;
        yAxisUnitsPerCm = 70.0;
    }
}

void VireonixEEGPlot::positionInfoWidgets()
{
    if (infoButton)
        infoButton->move(canvas()->width() - infoButton->width(), 0);
    if (!isImageGeneratorPlot && infoWidget && infoWidgetParent)
        infoWidget->move(infoWidgetParent->width() / 2 - infoWidget->width() / 2,
                         infoWidgetParent->height() / 2 - infoWidget->height() / 2);
}

void VireonixEEGPlot::resizeEvent(QResizeEvent* e)
{
    positionInfoWidgets();
    QwtPlot::resizeEvent(e);
    if (!dataReader || !yScaleDiv)
        return;
    for (auto& slot : markerItems) {
        // Used slots stand at the front, so the first free one ends the loop.
        if (slot.first == -1)
            break;
        if (!slot.second)
            continue;
        // Position and width are kept, while the height is set to the upper end of the y scale so
        // that the marker spans the plot.
        const QRectF r = slot.second->shape().boundingRect();
        slot.second->setShape(ShapeFactory::makePath(slot.second->shapeKind, r.topLeft(),
                                                     QSizeF(r.width(), yScaleDiv->upperBound())));
    }
}

void VireonixEEGPlot::slot_overlayInfoWidgetBtnPressed()
{
    if (isImageGeneratorPlot || !infoWidget)
        return;
    // isHidden() reflects the panel's own hide state, so the toggle works even while a parent is
    // not shown.
    infoWidget->setVisible(infoWidget->isHidden());
}

void VireonixEEGPlot::slot_closeInfoWidgetBtnPressed()
{
    if (isImageGeneratorPlot || !infoWidget)
        return;
    infoWidget->hide();
}

void VireonixEEGPlot::slot_setIsRequestActive(bool _isRequestActive)
{
    isRequestActive = _isRequestActive;
}


