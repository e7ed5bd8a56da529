/*
 * Draws sleep stages as a stepped line over time, with bars for sleep markers at the top and
 * triangles for nocturnal sleep onset and offset at the bottom. A load trims the selection to the
 * processed part, has dataReader fetch the results and checks them, and only then removes the old
 * items and builds new ones. The curves point into value vectors kept by the plot, so items and
 * vectors are created and cleared together. The nocturnal colour from the marker types is shared
 * by the triangles and the info overlay.
 */
#include <vireonixviewertrendingwidget/VireonixHypnogram.h>

#include "TrendMarkerColours.h"
#include "TrendOverlayForm.h"

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

// Names the levels that stageY assigns, so both tables must change together. The ticks at -1 and 5
// only bound the axis and get an empty text.
QwtText ScaleDrawHypnogramY::label(double value) const
{
    static const char* const names[] = {"N3", "N2", "N1", "REM", "WAKE"};
    for (int i = 0; i < 5; ++i)
        if (std::abs(value - i) < 0.1)
            return QwtText(QString::fromLatin1(names[i]));
    return QwtText(QString());
}

// Turns a stage code into its height on the axis: 0 (wake) goes to 4, 4 (REM) to 3, and 1, 2, 3
// (N1 to N3) to 2, 1, 0, so deeper sleep lies lower. Other values, among them -1, fractions and
// NaN, give -1, which callers treat as no stage.
double VireonixHypnogram::stageY(double code)
{
    if (code == 0)
        return 4;
    if (code == 4)
        return 3;
    if (code == 1 || code == 2 || code == 3)
        return 3 - code;
    return -1;
}

VireonixHypnogram::VireonixHypnogram(QWidget* parent) : VireonixPlotBase(parent)
{
    useSleepCalculationState = true;
}

VireonixHypnogram::~VireonixHypnogram()
{
    clearItems();
    if (implantPositionLabel) {
        implantPositionLabel->detach();
        delete implantPositionLabel;
    }
    delete scaleDivY;
}

// Removes the items built by a load and leaves the implant notice alone. The load, the reset and
// the destructor share it.
void VireonixHypnogram::clearItems()
{
    for (QwtPlotCurve* c : hypnogramCurves) {
        c->detach();
        delete c;
    }
    hypnogramCurves.clear();
    // The curves read these vectors directly without a copy, so the vectors may be emptied only
    // after the curves are deleted.
    curveXValues.clear();
    curveYValues.clear();
    for (QwtPlotShapeItem* s : sleepMarkerItems) {
        s->detach();
        delete s;
    }
    sleepMarkerItems.clear();
    for (QwtPlotMarker* m : nocturnalMarkers) {
        m->detach();
        delete m; // and its symbol
    }
    nocturnalMarkers.clear();
    // These are only pointers to symbols that the markers owned and have just deleted, so the list
    // is cleared without a delete.
    nocturnalSymbols.clear();
}

bool VireonixHypnogram::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    if (!VireonixPlotBase::init(markers, sleeps)) {
        qCritical().noquote() << "VireonixHypnogram::init() - function PlotBase::init() returned with error.";
        return false;
    }
    overlayInfoWidgetBtn->setObjectName(QStringLiteral("overlayInfoWidgetHypnogramBtn"));
    const char* context = "hypnogramOverlayWidget";
    // One element per line: the image swap matches within a line.
    const QString text =
        QStringLiteral("<html><head/><body>\n<p><span style=\" font-size:10pt; font-weight:600;\">")
        + QCoreApplication::translate(context, "Hypnogram ") + QStringLiteral("</span></p>\n<p><span style=\" font-size:10pt;\">")
        + QCoreApplication::translate(
              context,
              "The hypnogram shows the sleep stages wakefulness (<i>W</i>), rapid eye movement sleep (<i>REM</i>) and "
              "the three non-REM sleep stages (<i>N1</i> to <i>N3</i>) according to the American Academy of Sleep "
              "Medicine (AASM). One sleep stage is assigned to each 30-second epoch for which valid EEG data are "
              "available. Although the AASM recommends a full polysomnogram, the Vireonix<sup>TM</sup> analyzer "
              "hypnogram is estimated from two subcutaneous EEG channels by a trained neural network.")
        + QStringLiteral("</span></p>\n<p><span style=\" font-size:10pt;\">")
        + QCoreApplication::translate(context, "Sleep bouts are indicated by")
        + QStringLiteral("</span></p>\n<p><img src=\":/file_/Resources/VireonixViewer/seizureIcon.png\"/>"
                         "<span style=\" font-size:10pt;\"> ")
        + QCoreApplication::translate(context,
                                      "The bars start when at least 27 out of 40 contiguous epochs are sleep epochs "
                                      "and stop when more than 60 out of 120 contiguous epochs are wake epochs.")
        + QStringLiteral("</span></p>\n</body></html>");
    // updateInfoOverlayColoring later finds the label by the name hypnogramOverlayLbl given here
    // and swaps the image in its text; the two names must agree.
    buildTrendOverlayForm(overlayInfoWidget,
                          {QStringLiteral("hypnogramOverlayWidget"), QSize(442, 328), QRect(0, -21, 411, 305),
                           QStringLiteral("hypnogramOverlayLbl"), 1},
                          text);
    auto* closeBtn = overlayInfoWidget->findChild<QPushButton*>(QStringLiteral("closeBtn"));
    if (!closeBtn) {
        qCritical().noquote() << "VireonixHypnogram::init() -> findChild() returned NULL. ";
        return false;
    }
    bool ok = static_cast<bool>(
        connect(closeBtn, &QPushButton::clicked, this, &VireonixHypnogram::slot_closeInfoWidgetBtnPressed));
    // Both signals are connected once over repeated calls of init. The flag is cleared only when
    // both connections exist, and it stays set while one of the watchers is absent.
    if (isFirstInit && dbPatientsWatcher && markersWatcher) {
        const bool files = static_cast<bool>(connect(dbPatientsWatcher, &DBPatientsWatcher::sig_patientFilesChanged,
                                                     this, &VireonixPlotBase::slot_obtainUnderlyingDataInformation));
        const bool list = static_cast<bool>(
            connect(markersWatcher, &DBMarkersWatcher::sig_markerListChanged, this, &VireonixHypnogram::slot_updateResults));
        if (files && list)
            isFirstInit = false;
        ok = ok && files && list;
    }
    if (!ok) {
        qCritical().noquote() << "VireonixHypnogram::init() -> not all signal/slot connections successful. ";
        return false;
    }
    // An invalid colour is ignored, so the colour held so far remains in use.
    if (markersWatcher) {
        const QColor c = nocturnalTypeColour(markersWatcher->getMarkerTypes());
        if (c.isValid())
            nocturnalSleepColor = c;
    }
    slot_obtainUnderlyingDataInformation(QSet<int>(), QSet<int>{patientID});
    // The notice is created once, attached but hidden, and is kept across loads; only its
    // visibility changes below.
    if (!implantPositionLabel) {
        implantPositionLabel = new (std::nothrow) QwtPlotTextLabel();
        if (!implantPositionLabel) {
            qCritical().noquote() << "VireonixHypnogram::init - allocation failed.";
            return false;
        }
        QwtText notice(tr("Implant position is not set."));
        notice.setRenderFlags(Qt::AlignHCenter | Qt::AlignVCenter);
        QFont font = notice.font();
        font.setWeight(QFont::Bold);
        notice.setFont(font);
        notice.setColor(QColor(180, 0, 0, 255));
        implantPositionLabel->setText(notice);
        implantPositionLabel->attach(this);
        implantPositionLabel->hide();
    }
    if (patientID >= 0 && dbPatientsWatcher) {
        const s_patientGUIData p = dbPatientsWatcher->getPatient(patientID);
        // Location and orientation must both be set for the notice to disappear. A location of 2
        // with an orientation of 0 still shows it.
        implantPositionLabel->setVisible(!(p.implantLocation != 0 && p.implantOrientation != 0));
    }
    return true;
}

bool VireonixHypnogram::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0.0, 5.0);
    auto* draw = new (std::nothrow) ScaleDrawHypnogramY();
    if (!draw) {
        qCritical().noquote() << "VireonixHypnogram::initializeYAxis - allocation of ScaleDrawHypnogramY failed.";
        return false;
    }
    // The axis takes ownership and deletes the drawer it had before, so a new one on each call
    // does not pile up.
    setAxisScaleDraw(QwtPlot::yLeft, draw);
    if (!scaleDivY) {
        scaleDivY = new (std::nothrow) QwtScaleDiv(-1.0, 5.0);
        if (!scaleDivY) {
            qCritical().noquote() << "VireonixHypnogram::initializeYAxis - new QwtScaleDiv not succeeded.";
            return false;
        }
    }
    // The stages use 0 to 4. The unit below them leaves room for the onset and offset triangles,
    // and the unit above for the sleep bars.
    scaleDivY->setTicks(QwtScaleDiv::MajorTick, {-1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0});
    scaleDivY->setTicks(QwtScaleDiv::MediumTick, {0.0});
    scaleDivY->setTicks(QwtScaleDiv::MinorTick, {0.0});
    scaleDivY->setInterval(-1.0, 5.0);
    // The axis gets a copy. scaleDivY is kept because the item methods read its bounds to place
    // bars and triangles.
    setAxisScaleDiv(QwtPlot::yLeft, *scaleDivY);
    if (grid)
        grid->hide();
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(yAxisExtent);
    return true;
}

// Works in two stages: the reader calls and checks come first and leave the drawn items in place
// when they fail, then clearItems starts the rebuild. New checks that can reject the data belong
// before clearItems.
bool VireonixHypnogram::loadResultsForSelection(pt::ptime begin, pt::ptime end)
{
    if (isFirstLoad) {
        isFirstLoad = false;
        if (grid)
            grid->detach();
    }
    const bool replotting = autoReplot();
    setAutoReplot(false);
    // Restores the auto-replot state on whichever return is taken, since it is switched off while
    // items are exchanged.
    struct Restore
    {
        VireonixHypnogram* plot;
        bool state;
        ~Restore() { plot->setAutoReplot(state); }
    } restore{this, replotting};

    if (sessionsWatcher) {
        // With the test setting on, the end comes from one plugin's own progress, otherwise from
        // the general processed end.
        const pt::ptime processed = isTestSettingEnabled(QStringLiteral("Algorithm"))
                                        ? sessionsWatcher->getSessionInfoByPluginName(QStringLiteral("Somnograph")).processedEnd
                                        : sessionsWatcher->getProcessedEndTime();
        if (!processed.is_special() && !end.is_special() && processed < end)
            end = (!begin.is_special() && processed < begin) ? begin : processed;
    }
    const char* const readerFailed =
        "VireonixHypnogram::loadResultsForSelection() - Function dataReader->loadResultsForSelection() returned with error.";
    if (!dataReader || !dataReader->loadResultsForSelection(ResultReader::Hypnogram, begin, end, false) ||
        !dataReader->loadResultsForSelection(ResultReader::SleepMarkers, begin, end, false)) {
        qCritical().noquote() << readerFailed;
        return false;
    }
    if (!dataReader->loadResultsForSelection(ResultReader::NocturnalSleeps, begin, end, false)) {
        qCritical().noquote() << "VireonixHypnogram::loadResultsForSelection() - Function "
                                 "dataReader->loadNocturnalSleepResultsForSelection() returned with error.";
        return false;
    }
    // The rate matters only when there are epochs, because addHypnogramCurves divides by it. Zero,
    // negative, NaN and infinite rates are all rejected.
    if (dataReader->hypnogramData && dataReader->hypnogramCount > 0 &&
        (!(dataReader->samplingRate > 0) || !std::isfinite(dataReader->samplingRate))) {
        qCritical().noquote() << "VireonixHypnogram::loadResultsForSelection() - the hypnogram's sampling rate is not "
                                 "above 0:"
                              << dataReader->samplingRate;
        return false;
    }

    // Goes through the markers before anything is removed. Finding a bad one only in the drawing
    // loop would be too late to keep the previous items.
    for (const s_MarkerResult& m : dataReader->sleepMarkers) {
        if (m.beginTimePoint.is_special() || m.endTimePoint.is_special()) {
            qCritical().noquote() << "VireonixHypnogram::loadResultsForSelection() - sleep marker" << m.markerId
                                  << "has no valid begin or end; the items of the last load stay.";
            return false;
        }
    }

    clearItems();
    if (!addHypnogramCurves(dataReader->loadedBegin)) {
        qCritical().noquote() << "VireonixHypnogram::loadResultsForSelection() - Function addHypnogramCurves() returned with error.";
        return false;
    }
    for (const s_MarkerResult& m : dataReader->sleepMarkers) {
        if (!addSleepMarkerItem(m)) {
            qCritical().noquote()
                << "VireonixHypnogram::loadResultsForSelection() - Function addSleepMarkerItem() returned with error.";
            return false;
        }
    }
    const auto level = zoomLevels.find(zoomIndex);
    // A zoom index that is not in the map counts as width 0 and so gets the long texts. A width of
    // 43200 still gets the short ones, while 86400 leaves the triangles without text.
    const double width = level != zoomLevels.end() ? level->second : 0.0;
    QString onsetText, offsetText;
    if (width <= 7200) {
        onsetText = tr("nocturnal sleep onset");
        offsetText = tr("nocturnal sleep offset");
    } else if (width <= 43200) {
        onsetText = tr("onset");
        offsetText = tr("offset");
    }
    for (const s_NocturnalSleepResult& sleep : dataReader->nocturnalSleeps) {
        if (!addNocturnalOnAndOffsetItem(sleep.onsetTime, onsetText, Qt::AlignRight)) {
            qCritical().noquote() << "VireonixHypnogram::loadResultsForSelection() - Function "
                                     "addNocturnalOnAndOffsetItem() returned with error for the onset item.";
            return false;
        }
        if (!addNocturnalOnAndOffsetItem(sleep.offsetTime, offsetText, Qt::AlignLeft)) {
            qCritical().noquote() << "VireonixHypnogram::loadResultsForSelection() - Function "
                                     "addNocturnalOnAndOffsetItem() returned with error for the offset item.";
            return false;
        }
    }
    if (!updateInfoOverlayColoring()) {
        qCritical().noquote()
            << "VireonixHypnogram::loadResultsForSelection() - Function updateInfoOverlayColoring() returned with error.";
        return false;
    }
    // With the upper bound at 5 the arguments are 4.5 and 0.5, which together reach the top of the
    // axis.
    updateCalculationErrorItems((scaleDivY ? scaleDivY->upperBound() : 5.0) - 0.5, 0.5);
    setAutoReplot(replotting);
    replot();
    return true;
}

// Builds one curve per unbroken run of known stages, so that no line is drawn across missing
// epochs. With 30 s epochs the codes 0, 0, -1, 2 give a curve at height 4 from x0 to x0 + 60 and a
// second one at height 1 from x0 + 90 to x0 + 120. No data at all counts as success.
bool VireonixHypnogram::addHypnogramCurves(pt::ptime begin)
{
    const double* codes = dataReader ? dataReader->hypnogramData : nullptr;
    if (!codes)
        return true;
    const int n = dataReader->hypnogramCount;
    const double epoch = 1.0 / dataReader->samplingRate;
    const double x0 = xOf(begin);
    bool inRun = false;
    int unknown = 0;
    for (int i = 0; i < n; ++i) {
        const double code = codes[i];
        const double y = stageY(code);
        if (y < 0) {
            // Code -1 is the regular mark for a missing epoch and is not reported. Other unknown
            // codes break the line in the same way but are counted for the warning.
            if (code != -1)
                ++unknown;
            inRun = false;
            continue;
        }
        if (!inRun) {
            auto* curve = new (std::nothrow) QwtPlotCurve(QString());
            if (!curve) {
                qCritical().noquote()
                    << "VireonixHypnogram::addHypnogramCurves - Not enough memory allocating for Hypnogram Curve.";
                return false;
            }
            curve->setPen(QPen(QBrush(QColor(0, 0, 0, 255), Qt::SolidPattern), 0));
            curve->setVisible(true);
            // Keeps the line above the sleep bars, which are drawn at z 0.
            curve->setZ(100);
            curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
            curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
            curve->attach(this);
            hypnogramCurves.append(curve);
            curveXValues.append(QVector<double>());
            curveYValues.append(QVector<double>());
            inRun = true;
        }
        QVector<double>& xs = curveXValues.last();
        QVector<double>& ys = curveYValues.last();
        // Two points per epoch make the line flat over its length. The end of one epoch and the
        // start of the next share the same x, which gives the vertical step when the stage
        // changes.
        xs << x0 + i * epoch << x0 + (i + 1) * epoch;
        ys << y << y;
    }
    if (unknown > 0)
        qWarning().noquote() << "VireonixHypnogram::addHypnogramCurves -" << unknown
                             << "epochs with codes outside -1 to 4 are drawn as missing data.";
    // The curves are given their pointers only now, when the vectors have their final size.
    // Appending to a vector can move its memory and would leave a curve with a dangling pointer.
    // After this the vectors must not change until clearItems has deleted the curves.
    for (int i = 0; i < hypnogramCurves.size(); ++i) {
        QwtPlotCurve* curve = hypnogramCurves[i];
        if (curve->plot() != this)
            curve->attach(this);
        curve->setRawSamples(curveXValues[i].constData(), curveYValues[i].constData(), curveXValues[i].size());
    }
    return true;
}

bool VireonixHypnogram::addSleepMarkerItem(const s_MarkerResult& marker)
{
    if (marker.beginTimePoint.is_special() || marker.endTimePoint.is_special()) {
        qCritical().noquote() << "VireonixHypnogram::addSleepMarkerItem() - the marker has no valid begin or end.";
        return false;
    }
    const double u = scaleDivY ? scaleDivY->upperBound() : 5.0;
    const double x = xOf(marker.beginTimePoint);
    // Taken from microseconds so that fractions of a second survive: a marker of 1.5 s is 1.5 axis
    // units wide.
    const double width = static_cast<double>((marker.endTimePoint - marker.beginTimePoint).total_microseconds()) / 1e6;
    auto* item = new (std::nothrow) QwtPlotShapeItem();
    if (!item) {
        qCritical().noquote() << "VireonixHypnogram::addSleepMarkerItem() - item could not be allocated.";
        return false;
    }
    setupTrendShapeItem(item);
    // With the upper bound at 5 the bar is placed at 4.7, clear of the wake level at 4.
    item->setShape(createPlotShapePath(0, QPointF(x, u - 0.3), QSizeF(width, u)));
    item->setZ(0);
    const QColor nocturnal = markersWatcher ? nocturnalTypeColour(markersWatcher->getMarkerTypes()) : QColor();
    item->setPen(QPen(Qt::NoPen));
    item->setBrush(QBrush(trendMarkerFill(marker, nocturnal), Qt::SolidPattern));
    item->attach(this);
    sleepMarkerItems.append(item);
    return true;
}

// Adds one triangle with an optional label. A time that is not set, as a sleep without a known
// offset may have, is skipped and counts as success, so the load goes on.
bool VireonixHypnogram::addNocturnalOnAndOffsetItem(pt::ptime time, const QString& text, Qt::Alignment alignment)
{
    if (time.is_special())
        return true;
    auto* symbol = new (std::nothrow) QwtSymbol(QwtSymbol::Triangle, QBrush(nocturnalSleepColor, Qt::SolidPattern),
                                                QPen(nocturnalSleepColor, 1), QSize(7, 7));
    if (!symbol) {
        qCritical().noquote() << "VireonixHypnogram::addNocturnalOnAndOffsetItem - could not allocate object of class QwtSymbol.";
        return false;
    }
    symbol->setColor(nocturnalSleepColor);
    nocturnalSymbols.append(symbol);
    auto* marker = new (std::nothrow) QwtPlotMarker();
    if (!marker) {
        // The symbol has no owner until setSymbol passes it to the marker, so here it has to be
        // taken out of the list and deleted by hand.
        nocturnalSymbols.removeLast();
        delete symbol;
        qCritical().noquote()
            << "VireonixHypnogram::addNocturnalOnAndOffsetItem - could not allocate object of class QwtPlotMarker.";
        return false;
    }
    // With the lower bound at -1 the triangle sits at -0.6, below the N3 level at 0.
    marker->setValue(xOf(time), (scaleDivY ? scaleDivY->lowerBound() : -1.0) + 0.4);
    marker->setLineStyle(QwtPlotMarker::NoLine);
    marker->setSymbol(symbol);
    if (!text.isEmpty()) {
        QwtText label(text);
        label.setColor(nocturnalSleepColor);
        marker->setLabel(label);
        // The caller passes right for the onset and left for the offset, so both texts lie on the
        // side of the sleep period.
        marker->setLabelAlignment(alignment);
    }
    marker->attach(this);
    nocturnalMarkers.append(marker);
    return true;
}

// Recolours the small bar in the info text to match the nocturnal colour. It needs the label that
// init built; a text without an image is left as it is and still counts as success.
bool VireonixHypnogram::updateInfoOverlayColoring()
{
    if (markersWatcher) {
        const QColor c = nocturnalTypeColour(markersWatcher->getMarkerTypes());
        if (c.isValid())
            nocturnalSleepColor = c;
    }
    QLabel* label = overlayInfoWidget ? overlayInfoWidget->findChild<QLabel*>(QStringLiteral("hypnogramOverlayLbl")) : nullptr;
    if (!label) {
        qCritical().noquote() << "VireonixHypnogram::updateInfoOverlayColoring() - findChild returned nullptr.";
        return false;
    }
    QImage bar(20, 10, QImage::Format_ARGB32);
    bar.fill(nocturnalSleepColor.isValid() ? nocturnalSleepColor : QColor(Qt::transparent));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    bar.save(&buffer, "PNG");
    // The bar is embedded in the tag as base64 data, so the rich text needs no image file or
    // resource for it.
    const QString tag = QStringLiteral("<img src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64())
                        + QStringLiteral("\"/>");
    // The dot does not match a line break, but the match is greedy and runs to the last "/>" of
    // its line. The split below cuts it back to the first image when two stand on one line. The
    // pattern also fits the embedded tag, so a later call can replace that in turn.
    static const QRegularExpression image(QStringLiteral("<img src=\".+/>"));
    QString text = label->text();
    const QRegularExpressionMatch match = image.match(text);
    if (match.hasMatch()) {
        const QString first = match.captured(0).split(
            QStringLiteral("<span style=\" font-size:10pt;\"> (nocturnal) or </span>")).first();
        text.replace(first, tag);
        // An unchanged colour gives the same text: the label is not laid out again.
        if (text != label->text())
            label->setText(text);
    }
    return true;
}

bool VireonixHypnogram::resetPlot()
{
    if (!VireonixPlotBase::resetPlot()) {
        qCritical().noquote() << "VireonixHypnogram::resetPlot() - Function VireonixPlotBase::resetPlot() returned with error.";
        return false;
    }
    // Cleared only after the base reset has succeeded; when that fails the items stay on the plot.
    clearItems();
    return true;
}

// Draws nothing itself: a changed marker list only requests an update from the base class.
void VireonixHypnogram::slot_updateResults()
{
    requestPluginUpdate();
}
