/*
 * Draws a recording's markers as triangles and its detected patterns as filled shapes on one time
 * axis, and turns clicks into marker selections. A load reads both record lists through
 * dataReader, checks their times, then writes them into two slot lists, markerItems and
 * patternItems, whose plot items are kept and reused between loads. In both lists the used slots
 * stand at the front and an id of -1 marks a free slot, which the searches rely on. Highlighting
 * works by id on whichever list holds it, and selectedMarkerId carries the selection across
 * reloads. init() has to succeed before a load, since it prepares the reader, the axes and the
 * picker.
 */
#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>

#include "TrendMarkerColours.h"
#include "TrendOverlayForm.h"

#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <resultreader/ResultReader.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QPushButton>
#include <QRegularExpression>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <map>
#include <new>
#include <vector>

namespace pt = boost::posix_time;

namespace {

// Finds the plot item for an id by walking the used slots from the front. The -1 test comes before
// the comparison, so a search for -1 gives nullptr, and callers can pass "no selection" without a
// check of their own.
template <typename Item>
Item* itemOf(const QList<QPair<int, Item*>>& entries, int id)
{
    for (const auto& slot : entries) {
        // Used slots are packed at the front, so the first free one ends the search.
        if (slot.first == -1)
            break;
        if (slot.first == id)
            return slot.second;
    }
    return nullptr;
}

// Frees the slots from index from onwards but keeps their plot items hidden for the next load.
// With five used slots and a new load of three, slots 3 and 4 get the id -1 and are hidden. The
// loop ends at the first slot that is already free, because those behind it were freed earlier.
template <typename Item>
void freeSurplus(QList<QPair<int, Item*>>& entries, int from)
{
    for (int i = from; i < entries.size() && entries[i].first != -1; ++i) {
        entries[i].first = -1;
        if (entries[i].second)
            entries[i].second->hide();
    }
}

// A marker's triangle, drawn straight onto the canvas: a cached picture per symbol (with its
// paint engine) costs some kB each, and a trend window shows thousands of markers.
QwtSymbol* triangleSymbol(const QPen& pen, const QColor& fill, const QSize& size)
{
    // The nothrow form gives nullptr when memory runs out, which both callers test for.
    auto* symbol = new (std::nothrow) QwtSymbol(QwtSymbol::DTriangle, QBrush(fill, Qt::SolidPattern), pen, size);
    if (symbol)
        symbol->setCachePolicy(QwtSymbol::NoCache);
    return symbol;
}

// Gives a marker a new triangle in the given colours. The symbol is replaced as a whole because
// QwtPlotMarker hands out its current one as const.
void styleTriangle(QwtPlotMarker* item, const QPen& pen, const QColor& fill, double z)
{
    const QwtSymbol* old = item->symbol();
    // The size has to be read before setSymbol(), which deletes the old symbol. A marker without a
    // symbol gets 20 by 20, the size used when loading.
    QwtSymbol* symbol = triangleSymbol(pen, fill, old ? old->size() : QSize(20, 20));
    // Without memory for the new symbol the marker keeps its present look.
    if (!symbol)
        return;
    // The marker takes ownership of the symbol here.
    item->setSymbol(symbol);
    item->setLineStyle(QwtPlotMarker::NoLine);
    item->setZ(z);
}

} // namespace

VireonixMarkerPlot::VireonixMarkerPlot(QWidget* parent) : VireonixPlotBase(parent)
{
}

// Deletes the items of both lists, including hidden ones in free slots, which is why these loops
// do not stop at an id of -1. Each item is detached first so that the plot no longer refers to it.
VireonixMarkerPlot::~VireonixMarkerPlot()
{
    for (auto& slot : markerItems) {
        if (slot.second) {
            slot.second->detach();
            delete slot.second;
        }
    }
    for (auto& slot : patternItems) {
        if (slot.second) {
            slot.second->detach();
            delete slot.second;
        }
    }
    markerItems.clear();
    patternItems.clear();
}

// Can be called again for another patient: the picker, its state machine and the first two
// connections are made once, while the overlay text and its close button are built on every call.
// The base init() must run first, as it creates the reader, the grid, the info button and the
// empty overlay widget used below.
bool VireonixMarkerPlot::init(DBMarkersWatcher* markers, DBNocturnalSleepsWatcher* sleeps)
{
    if (!VireonixPlotBase::init(markers, sleeps)) {
        qCritical().noquote() << "VireonixMarkerPlot::init() - function PlotBase::init() returned with error.";
        return false;
    }
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::xBottom)->setMargin(1);
    axisWidget(QwtPlot::xBottom)->hide();
    // The left axis stays enabled although its labels, backbone and ticks are turned off below. It
    // then works as a blank margin whose width is set through yAxisExtent.
    enableAxis(QwtPlot::yLeft, true);
    enableAxis(QwtPlot::yRight, false);
    enableAxis(QwtPlot::xBottom, false);
    enableAxis(QwtPlot::xTop, false);
    for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        QwtScaleDraw* draw = axisScaleDraw(axis);
        draw->enableComponent(QwtAbstractScaleDraw::Labels, false);
        draw->enableComponent(QwtAbstractScaleDraw::Backbone, false);
        draw->enableComponent(QwtAbstractScaleDraw::Ticks, false);
    }
    if (!picker) {
        picker = new (std::nothrow) MarkerPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
        if (!picker) {
            qCritical().noquote() << "VireonixMarkerPlot::init() - Unable to allocate memory for a MarkerPicker.";
            return false;
        }
    }
    if (!pickerMachine) {
        pickerMachine = new (std::nothrow) QwtPickerClickPointMachine();
        if (!pickerMachine) {
            qCritical().noquote() << "VireonixMarkerPlot::init() - Unable to allocate memory for a QwtPickerClickPointMachine.";
            return false;
        }
    }
    // Binding the four arrow actions to Key_unknown stops the arrow keys from moving the picker's
    // position.
    picker->setKeyPattern(QwtEventPattern::KeyLeft, Qt::Key_unknown, Qt::NoModifier);
    picker->setKeyPattern(QwtEventPattern::KeyRight, Qt::Key_unknown, Qt::NoModifier);
    picker->setKeyPattern(QwtEventPattern::KeyUp, Qt::Key_unknown, Qt::NoModifier);
    picker->setKeyPattern(QwtEventPattern::KeyDown, Qt::Key_unknown, Qt::NoModifier);
    // Puts a machine kept from an earlier init() back to its idle state, so that a half-finished
    // click is not carried over.
    pickerMachine->setState(0);
    // The picker owns the machine it is given, so pickerMachine must not be deleted separately.
    if (picker->stateMachine() != pickerMachine)
        picker->setStateMachine(pickerMachine);
    // Connecting again on a later init() would make each click and each list change arrive twice.
    if (isFirstInit) {
        const bool pick = static_cast<bool>(connect(picker, SIGNAL(selected(QPointF)), this,
                                                    SLOT(slot_pointInPlotSelected(QPointF))));
        const bool list = markersWatcher && static_cast<bool>(connect(markersWatcher, &DBMarkersWatcher::sig_markerListChanged,
                                                                      this, &VireonixMarkerPlot::slot_updateResults));
        if (!pick || !list) {
            qCritical().noquote() << "VireonixMarkerPlot::init() - not all signal slot connections successful.";
            return false;
        }
        isFirstInit = false;
    }
    QFont font = axisFont(QwtPlot::yLeft);
    font.setPointSize(10);
    setAxisFont(QwtPlot::yLeft, font);
    // Reserves the width of a text such as "999 μV" plus 27 pixels, although this plot shows no
    // labels on the axis.
    yAxisExtent = QFontMetrics(axisWidget(QwtPlot::yLeft)->font())
                      .horizontalAdvance(QStringLiteral("999 ") + QChar(0x03BC) + QStringLiteral("V")) +
                  27;
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(yAxisExtent);
    picker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::LeftButton, Qt::NoModifier);
    // The base attaches the grid only when it creates it, so once detached here it stays off on
    // later calls too. The object remains with the base, whose destructor deletes it.
    if (grid)
        grid->detach();

    overlayInfoWidgetBtn->setObjectName(QStringLiteral("overlayInfoWidgetMarkerBtn"));
    // The context and the English source text together form the lookup key for translations.
    // Changing either one makes existing translations of that string stop matching.
    const char* context = "seizureOverlayWidget";
    auto tr = [context](const char* s) { return QCoreApplication::translate(context, s); };
    // Builds one table row of the colour key: %1 is the resource path of the picture and %2 the
    // translated text.
    auto keyRow = [](const QString& image, const QString& text) {
        return QStringLiteral("<tr><td><img src=\"%1\"/></td><td><span style=\" font-size:10pt;\">%2</span></td></tr>")
            .arg(image, text);
    };
    const QString res = QStringLiteral(":/file_/Resources/VireonixViewer/");
    const QString text =
        QStringLiteral("<html><head/><body><p><span style=\" font-size:10pt; font-weight:600;\">")
        + tr("Seizures and Markers ") + QStringLiteral("</span></p><p><span style=\" font-size:10pt;\">")
        + tr("This trace shows seizure detections and other markers over time. Time is displayed on the x-axis, "
             "markers are shown as colored triangles. Each triangle represents either an epoch in the EEG with a "
             "high probability of showing a seizure or other kinds of markers. The triangles have the following "
             "color code: ")
        + QStringLiteral("</span></p><table>")
        + keyRow(res + QStringLiteral("keySeizureDetection.png"), tr("Detection of seizure by Vireonix"))
        + keyRow(res + QStringLiteral("keyUserMarker.png"),
                 tr("User defined marker. In the settings menu the name and the letter can be changed and new marker "
                    "types can be added."))
        + keyRow(res + QStringLiteral("keyUserSeizure.png"), tr("Seizure marker inserted by the user"))
        + QStringLiteral("</table><p><span style=\" font-size:10pt;\">")
        + tr("The seizures and markers correspond to the entries shown in the marker list. Additional marker types "
             "that the user defines in the settings menu will also be shown. The colors of the markers can be "
             "changed in the settings menu and additional marker types can be defined. When you click on a marker "
             "in the trace, the raw EEG at this time point is shown in the EEG traces below ")
        + QStringLiteral("</span></p><p><span style=\" font-size:10pt; font-weight:600;\">") + tr("Pattern Detections")
        + QStringLiteral("</span></p><p><span style=\" font-size:10pt;\">")
        + tr("In this trace detections of rhythmic patterns over time are shown. Time is displayed on the x-axis, "
             "the detections are shown as vertical colored lines. Each line represents an epoch in the EEG with a "
             "high probability of showing a pattern according to the following color code:")
        + QStringLiteral("</span></p><table>")
        + keyRow(res + QStringLiteral("keyPatternDelta.png"), tr("Rhythmic delta activity including sharp waves or spikes"))
        + keyRow(res + QStringLiteral("keyPatternTheta.png"), tr("Rhythmic theta activity"))
        + keyRow(res + QStringLiteral("keyPatternAlpha.png"), tr("Rhythmic alpha activity"))
        + QStringLiteral("</table><p><span style=\" font-size:10pt;\">")
        + tr("When you click a pattern marker in the trace, the raw EEG at this time point is shown in EEG traces "
             "below.")
        + QStringLiteral("</span></p></body></html>");
    // The base has just replaced overlayInfoWidget with an empty widget, so the form must be built
    // anew on each init().
    buildTrendOverlayForm(overlayInfoWidget,
                          {QStringLiteral("seizureOverlayWidget"), QSize(433, 858), QRect(0, 0, 419, 814),
                           QStringLiteral("label"), 0},
                          text);
    setFocusPolicy(Qt::NoFocus);
    canvas()->setFocusPolicy(Qt::NoFocus);
    // The button is looked up by its object name inside the form just built, so this has to follow
    // buildTrendOverlayForm().
    auto* closeBtn = overlayInfoWidget->findChild<QPushButton*>(QStringLiteral("closeBtn"));
    if (!closeBtn) {
        qCritical().noquote() << "VireonixMarkerPlot::init() -> findChild() returned NULL. ";
        return false;
    }
    // Sits outside the isFirstInit block because the button is a new object on each call; the old
    // one went away with the old overlay.
    if (!connect(closeBtn, &QPushButton::clicked, this, &VireonixMarkerPlot::slot_closeInfoWidgetBtnPressed)) {
        qCritical().noquote() << "VireonixMarkerPlot::init() -> not all signal/slot connections successful. ";
        return false;
    }
    return true;
}

// Reads markers and patterns for the time range, checks all of them, and only then changes plot
// items. A failed read or an invalid time therefore leaves the items of the previous load on
// screen. One replot at the end shows both lists together.
bool VireonixMarkerPlot::loadResultsForSelection(pt::ptime begin, pt::ptime end)
{
    // With auto replot on, each attached or changed item could trigger a redraw of the whole plot,
    // so it is off while the lists are filled.
    const bool replotting = autoReplot();
    setAutoReplot(false);
    // Puts the former auto replot state back on every way out, including the early error returns.
    struct Restore
    {
        VireonixMarkerPlot* plot;
        bool state;
        ~Restore() { plot->setAutoReplot(state); }
    } restore{this, replotting};

    if (!dataReader || !dataReader->loadResultsForSelection(ResultReader::Markers, begin, end, false)) {
        qCritical().noquote() << "VireonixMarkerPlot::loadResultsForSelection() - Function "
                                 "dataReader->loadResultsForSelection() returned with error.";
        return false;
    }
    if (!dataReader->loadResultsForSelection(ResultReader::Patterns, begin, end, false)) {
        qCritical().noquote() << "VireonixPatternPlot::loadResultsForSelection() - Function "
                                 "dataReader->loadResultsForSelection() returned with error.";
        return false;
    }
    // Patterns need an end time as well, because their width is the end minus the begin; markers
    // are drawn at their begin alone.
    auto valid = [this](const MarkerVector& list, bool needEnd) {
        for (const s_MarkerResult& r : list) {
            double x = 0;
            if (!markerX(r, x) || (needEnd && r.endTimePoint.is_special()))
                return false;
        }
        return true;
    };
    // Both lists are checked before either is drawn. Otherwise a bad pattern would be found only
    // after the markers had been replaced, leaving new markers beside old patterns.
    if (!valid(dataReader->markers, false) || !valid(dataReader->patterns, true)) {
        qCritical().noquote() << "VireonixMarkerPlot::loadResultsForSelection() - a marker or pattern without a valid "
                                 "time; the items of the last load stay.";
        return false;
    }
    if (!addMarkerItems()) {
        qCritical().noquote() << "VireonixPatternPlot::loadResultsForSelection() - Function addMarkerItems() returned with error.";
        return false;
    }
    if (!addPatternItems()) {
        qCritical().noquote() << "VireonixPatternPlot::loadResultsForSelection() - Function addPatternItems() returned with error.";
        return false;
    }
    setAutoReplot(replotting);
    replot();
    return true;
}

QColor VireonixMarkerPlot::fillColour(const s_MarkerResult& marker, const QColor& nocturnal) const
{
    return trendMarkerFill(marker, nocturnal);
}

// Converts the begin of a record into an x value: seconds since recordingBegin, with fractions,
// plus hourOffset. A marker 90.5 s into the recording with an hourOffset of 1800 lands at 1890.5.
// Returns false, with x untouched, if either time is not a real point in time, since their
// difference would not be a usable number.
bool VireonixMarkerPlot::markerX(const s_MarkerResult& marker, double& x) const
{
    if (marker.beginTimePoint.is_special() || recordingBegin.is_special())
        return false;
    x = static_cast<double>((marker.beginTimePoint - recordingBegin).total_microseconds()) / 1e6 + hourOffset;
    return std::isfinite(x);
}

// Writes the loaded markers into the slots from the front, reusing items left by earlier loads and
// creating new ones only when a slot has none. Slots beyond the last record are then freed.
bool VireonixMarkerPlot::addMarkerItems()
{
    const MarkerVector& records = dataReader->markers;
    // Looked up once for the whole load and passed to fillColour() for each record; without a
    // watcher it is an invalid QColor.
    const QColor nocturnal = markersWatcher ? nocturnalTypeColour(markersWatcher->getMarkerTypes()) : QColor();
    // A record without a valid time refuses the load before any slot changes.
    std::vector<double> xs(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        if (!markerX(records[k], xs[k])) {
            qCritical().noquote() << "VireonixMarkerPlot::addMarkerItemsn - exception caught while operating with "
                                     "boost::posix_time::ptime";
            return false;
        }
    }
    int used = 0;
    for (const s_MarkerResult& record : records) {
        // xs was filled in record order, so the count of slots used so far is also the index of
        // this record's x value.
        const double x = xs[static_cast<size_t>(used)];
        const int i = used++;
        // A new slot starts without an item, which is created below. A freed slot still has its
        // hidden item, which only needs showing again.
        if (markerItems.size() <= i)
            markerItems.append(qMakePair(-1, static_cast<QwtPlotMarker*>(nullptr)));
        else if (markerItems[i].first == -1 && markerItems[i].second)
            markerItems[i].second->show();
        markerItems[i].first = record.markerId;
        const QColor fill = fillColour(record, nocturnal);
        const QPen pen(fill, 1);
        QwtSymbol* symbol = triangleSymbol(pen, fill, QSize(20, 20));
        if (!symbol) {
            qCritical().noquote() << "VireonixMarkerPlot::addMarkerItems - could not allocate object of class QwtSymbol.";
            return false;
        }
        // A reference into the slot, so that a newly created item is stored there directly. It
        // must not be kept across an append, which may move the entries.
        QwtPlotMarker*& item = markerItems[i].second;
        if (!item) {
            item = new (std::nothrow) QwtPlotMarker();
            if (!item) {
                // The symbol has no owner until setSymbol(), so it has to be deleted by hand on
                // this path.
                delete symbol;
                qCritical().noquote()
                    << "VireonixMarkerPlot::addMarkerItems - could not allocate object of class QwtPlotMarker.";
                return false;
            }
            item->attach(this);
        }
        item->setSymbol(symbol);
        item->setLineStyle(QwtPlotMarker::NoLine);
        item->setLinePen(pen);
        item->setVisible(true);
        // Puts freshly loaded markers above the patterns, which are drawn at 0. highlight() and
        // drawNormal() later replace this with 10 and 1.
        item->setZ(100);
        // 1.0 is the upper end of the y axis, which runs from 0 to 1.
        item->setValue(x, 1.0);
    }
    freeSurplus(markerItems, used);
    return true;
}

// Does for patterns what addMarkerItems() does for markers, with the same slot reuse, but draws a
// shape with a width in time instead of a symbol of fixed size.
bool VireonixMarkerPlot::addPatternItems()
{
    const MarkerVector& records = dataReader->patterns;
    std::vector<double> xs(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        // All times are checked before the first slot is touched, so a refused load leaves the
        // list as it was.
        if (!markerX(records[k], xs[k]) || records[k].endTimePoint.is_special()) {
            qCritical().noquote() << "VireonixMarkerPlot::addPatternItem - exception caught while operating with "
                                     "boost::posix_time::ptime";
            return false;
        }
    }
    int used = 0;
    for (const s_MarkerResult& record : records) {
        const double x = xs[static_cast<size_t>(used)];
        const int i = used++;
        if (patternItems.size() <= i)
            patternItems.append(qMakePair(-1, static_cast<QwtPlotShapeItem*>(nullptr)));
        else if (patternItems[i].first == -1 && patternItems[i].second)
            patternItems[i].second->show();
        patternItems[i].first = record.markerId;
        QwtPlotShapeItem*& item = patternItems[i].second;
        if (!item) {
            item = new (std::nothrow) QwtPlotShapeItem(QString());
            if (!item) {
                qCritical().noquote() << "VireonixMarkerPlot::addPatternItem - item could not be allocated.";
                return false;
            }
            item->attach(this);
        }
        setupTrendShapeItem(item);
        // The width is in seconds, the unit of the x axis. A pattern from 120 s to 130 s gets a
        // width of 10 and, with the height of 1.0, fills the full y range.
        const double width =
            static_cast<double>((record.endTimePoint - record.beginTimePoint).total_microseconds()) / 1e6;
        item->setShape(createPlotShapePath(0, QPointF(x, 0.0), QSizeF(width, 1.0)));
        // The stored colour may be partly transparent; the alpha of 255 makes the shape opaque.
        QColor fill = record.acnsColor;
        fill.setAlpha(255);
        // A reloaded pattern that is the current selection gets its wide outline at once. A pen
        // width of 0 means a one-pixel line in Qt, so the outline does not vanish for narrow
        // shapes.
        item->setPen(QPen(QBrush(fill, Qt::SolidPattern), record.markerId == selectedMarkerId ? 4 : 0, Qt::SolidLine,
                          Qt::SquareCap, Qt::MiterJoin));
        item->setBrush(QBrush(fill, Qt::SolidPattern));
        item->setZ(0);
        item->setVisible(true);
    }
    freeSurplus(patternItems, used);
    return true;
}

// Emphasises the item with this id in whichever list holds it: a marker gets a black outline, a
// pattern a wider one, and both move to z 10, above the normal items at 1. The id is not stored
// and no replot is requested, so callers do that themselves. An unknown id or -1 changes nothing.
void VireonixMarkerPlot::highlight(int markerId)
{
    if (QwtPlotMarker* m = itemOf(markerItems, markerId)) {
        // The fill is read back from the present symbol, so the marker keeps its colour however
        // often it is restyled.
        const QColor fill = m->symbol() ? m->symbol()->brush().color() : QColor();
        styleTriangle(m, QPen(QColor(0, 0, 0, 255), 2), fill, 10);
    }
    if (QwtPlotShapeItem* p = itemOf(patternItems, markerId)) {
        QPen pen = p->pen();
        pen.setWidth(4);
        p->setPen(pen);
        p->setZ(10);
    }
}

// Undoes highlight(): the outline takes the fill colour again, or goes back to one pixel for a
// pattern, and z returns to 1.
void VireonixMarkerPlot::drawNormal(int markerId)
{
    if (QwtPlotMarker* m = itemOf(markerItems, markerId)) {
        const QColor fill = m->symbol() ? m->symbol()->brush().color() : QColor();
        styleTriangle(m, QPen(fill, 1), fill, 1);
    }
    if (QwtPlotShapeItem* p = itemOf(patternItems, markerId)) {
        QPen pen = p->pen();
        pen.setWidth(0);
        p->setPen(pen);
        p->setZ(1);
    }
}

// Resets each used item except the one given. Passing -1 resets them all, because the loops end
// before a slot with that id is compared.
void VireonixMarkerPlot::drawOthersNormal(int markerId)
{
    for (const auto& slot : markerItems) {
        if (slot.first == -1)
            break;
        if (slot.first != markerId)
            drawNormal(slot.first);
    }
    for (const auto& slot : patternItems) {
        if (slot.first == -1)
            break;
        if (slot.first != markerId)
            drawNormal(slot.first);
    }
}

// Restores the emphasis from selectedMarkerId after items were restyled by a load. With -1,
// highlight() finds nothing and all items become normal.
void VireonixMarkerPlot::reapplySelection()
{
    highlight(selectedMarkerId);
    drawOthersNormal(selectedMarkerId);
}

// Finds the marker or pattern nearest to the click, emphasises it and reports its id and begin
// time through two signals. selectedMarkerId is not set here; selectMarkerAtTimePoint() does that.
void VireonixMarkerPlot::slot_pointInPlotSelected(const QPointF& pos)
{
    if (!dataReader || (dataReader->markers.empty() && dataReader->patterns.empty()))
        return;
    // The catch width is one hundredth of the visible range, half to each side. In a window of
    // 3600 s it is 36, so a click up to 18 s away from an item still counts.
    const double t = std::abs(axisScaleDiv(QwtPlot::xBottom).range()) / 100.0;
    // Keyed by distance, so the first entry is the nearest item. At equal distance the later id
    // replaces the earlier one.
    std::map<float, int> hits;
    auto consider = [&](int id) {
        double x = 0, y0 = 0, y1 = 0;
        if (QwtPlotMarker* m = itemOf(markerItems, id)) {
            x = m->boundingRect().left();
            // Markers accept clicks in the upper half and slightly above the axis, patterns over
            // the full height. A click at y 0.3 can therefore hit a pattern but not a marker.
            y0 = 0.5;
            y1 = 1.51;
        } else if (QwtPlotShapeItem* p = itemOf(patternItems, id)) {
            // The distance is measured from the left edge of the shape, which is where the pattern
            // begins, not from its middle.
            x = p->boundingRect().left();
            y0 = 0.0;
            y1 = 1.01;
        } else {
            // A record without a plot item is skipped, so the record lists may differ from the
            // drawn slots, as they can after a refused load.
            return;
        }
        if (pos.x() >= x - t / 2 && pos.x() <= x + t / 2 && pos.y() >= y0 && pos.y() <= y1)
            hits[static_cast<float>(std::abs(x - pos.x()))] = id;
    };
    for (const s_MarkerResult& r : dataReader->markers)
        consider(r.markerId);
    for (const s_MarkerResult& r : dataReader->patterns)
        consider(r.markerId);
    // The fixed limit matters only in very wide windows: half the catch width passes 99999 s once
    // the visible range exceeds about 20 million seconds, some 231 days.
    if (hits.empty() || !(hits.begin()->first < 99999.0f)) {
        lastPickHit = false;
        return;
    }
    const int id = hits.begin()->second;
    highlight(id);
    drawOthersNormal(id);
    emit sig_selectMarker(id);
    pt::ptime begin(pt::not_a_date_time);
    bool found = false;
    for (const s_MarkerResult& r : dataReader->markers)
        if (r.markerId == id) {
            begin = r.beginTimePoint;
            found = true;
            break;
        }
    // Patterns are searched only if no marker has the id, the same order of preference as in the
    // hit test.
    if (!found)
        for (const s_MarkerResult& r : dataReader->patterns)
            if (r.markerId == id) {
                begin = r.beginTimePoint;
                break;
            }
    emit sig_moveDueToMarkerSelection(begin);
    replot();
    lastPickHit = true;
}

// Sets the selection from a time given as text, or drops it for the word "clear". Text that is not
// a valid time, or a time with no record near it, also ends with no selection and all items drawn
// normally.
void VireonixMarkerPlot::selectMarkerAtTimePoint(const QString& timePoint)
{
    if (timePoint == QLatin1String("clear")) {
        selectedMarkerId = -1;
        drawOthersNormal(-1);
        replot();
        return;
    }
    // The text is checked for shape first; values that fit the shape but do not exist, such as
    // month 13, make time_from_string() throw and are caught below.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}(\\.\\d+)?$"));
    pt::ptime at(pt::not_a_date_time);
    if (form.match(timePoint).hasMatch()) {
        try {
            at = pt::time_from_string(timePoint.toStdString());
        } catch (const std::exception&) {
            at = pt::ptime(pt::not_a_date_time);
        }
    }
    selectedMarkerId = -1;
    if (at.is_special()) {
        qWarning().noquote() << "VireonixMarkerPlot::selectMarkerAtTimePoint - not a date and time:" << timePoint
                             << "- the highlight is cleared.";
    } else if (dataReader) {
        // Accepts a begin less than 10 ms away, so small rounding in the text does not matter: 5
        // ms off matches, exactly 10 ms does not. The first match in list order is taken, not the
        // nearest.
        auto near = [&](const s_MarkerResult& r) {
            return !r.beginTimePoint.is_special() && std::abs((r.beginTimePoint - at).total_microseconds()) < 10000;
        };
        for (const s_MarkerResult& r : dataReader->markers)
            if (near(r)) {
                selectedMarkerId = r.markerId;
                break;
            }
        // Patterns are considered only when no marker matched.
        if (selectedMarkerId == -1)
            for (const s_MarkerResult& r : dataReader->patterns)
                if (near(r)) {
                    selectedMarkerId = r.markerId;
                    break;
                }
    }
    if (selectedMarkerId != -1)
        highlight(selectedMarkerId);
    drawOthersNormal(selectedMarkerId);
    replot();
}

// Reacts to a changed marker list. The selection is applied after the update because a reload
// gives markers plain symbols again.
void VireonixMarkerPlot::slot_updateResults()
{
    requestPluginUpdate();
    reapplySelection();
}
