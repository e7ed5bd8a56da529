/*
 * Provides the two strips around an EEG plot: a column of channel buttons and a time line with
 * clock labels. A button click flips the button's own state and travels by signal through the
 * legend to whoever listens there. The time line is a plot without curves whose scale runs in
 * seconds, and its scale draws turn those seconds into times of day from a reference time set with
 * each new page. The legend needs its init before buttons can be built, and the time line needs
 * its init to create the scale draws that updateTimeLine feeds.
 */
#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include "QwtLayoutSupport.h"

#include <platform/FailureBox.h>

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <qwt_plot_canvas.h>
#include <qwt_plot_scaleitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

VireonixMyPushButton::VireonixMyPushButton(int index_, int groupindex_, int total_, QWidget* parent)
    : QPushButton(parent), index(index_), groupindex(groupindex_), total(total_)
{
    setCheckable(true);
    setFlat(true);
    // String-based connects are resolved at run time, so a wrong signature shows up here as a
    // false result and not as a build error. initLegend checks the outcome and discards such a
    // button.
    connected = static_cast<bool>(connect(this, SIGNAL(clicked()), this, SLOT(slot_clicked())));
    if (!connected) {
        qCritical().noquote() << "MyPushButton::MyPushButton - not all connects successful.";
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Application terminate"),
                           QStringLiteral("Application must be terminated due a critical internal error"));
    }
}

VireonixMyPushButton::~VireonixMyPushButton() = default;

void VireonixMyPushButton::slot_clicked()
{
    // The flag is flipped before the signal goes out, so receivers get the new state. It is kept
    // separately from the button's checked state.
    curveIsEnabled = !curveIsEnabled;
    emit sig_btnClicked(index, groupindex, curveIsEnabled);
}

VireonixEEGPlotLegend::VireonixEEGPlotLegend(QWidget* parent) : QFrame(parent)
{
    setFrameShadow(QFrame::Plain);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
}

VireonixEEGPlotLegend::~VireonixEEGPlotLegend()
{
    // Runs before the base class destructor deletes the child objects, so the layout found by init
    // can still be used to take the buttons out.
    clearLegend();
}

// Looks the layout up by its object name, so the child layout must already exist under this
// widget. Without it initLegend refuses to work.
bool VireonixEEGPlotLegend::init()
{
    layout = findChild<QVBoxLayout*>(QStringLiteral("legendLayout"));
    if (!layout) {
        qCritical().noquote() << "VireonixEEGPlotLegend::init() - no child layout \"legendLayout\" found.";
        return false;
    }
    return true;
}

// Takes the buttons out first, so that after a complete initLegend just the two stretch items
// remain in the layout.
void VireonixEEGPlotLegend::clearLegend()
{
    for (auto& group : channelButtons)
        for (VireonixMyPushButton* button : group) {
            button->hide();
            if (layout)
                layout->removeWidget(button);
            delete button;
        }
    channelButtons.clear();
    if (layout && layout->count() >= 2) {
        // takeAt hands ownership of the item to the caller, hence the delete. Index 0 is used
        // twice because the second item moves up once the first is gone.
        for (int i = 0; i < 2; ++i)
            delete layout->takeAt(0);
    }
}

// Can be called again for another setup, since the old buttons are cleared first. A setup without
// channels leaves the two stretches and no buttons.
bool VireonixEEGPlotLegend::initLegend(s_channelSetup setup)
{
    if (!layout) {
        qCritical().noquote() << "VireonixEEGPlotLegend::initLegend() - init() has not found the layout.";
        return false;
    }
    clearLegend();
    // The sum has to be complete before the first button is created, because the constructor takes
    // it.
    total = 0;
    for (const s_channelGroup& g : setup.groups)
        total += static_cast<int>(g.channels.size());
    // Half a button's stretch above and below the column sets the button centres at even steps.
    // With 8 buttons there are 1 + 8 * 2 + 1 = 18 shares, so, margins and spacing aside, the
    // centres lie at 1/9, 2/9 and so on of the height. The curve baselines are evenly spaced in
    // the same way.
    layout->addStretch(1);
    for (int g = 0; g < static_cast<int>(setup.groups.size()); ++g) {
        channelButtons.emplace_back();
        const auto& channels = setup.groups[g].channels;
        for (int i = 0; i < static_cast<int>(channels.size()); ++i) {
            // The index counts within its group and restarts at 0 for the next one, so a receiver
            // needs both numbers to identify a channel.
            auto* button = new (std::nothrow) VireonixMyPushButton(i, g, total, this);
            if (!button) {
                qCritical().noquote() << "VireonixEEGPlotLegend::initLegend() - not able to allocate object.";
                return false;
            }
            if (!button->isConnected()) {
                delete button;
                qCritical().noquote() << "VireonixEEGPlotLegend::initLegend() -> not all connects sucessful. ";
                return false;
            }
            button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
            button->setMinimumSize(61, 0);
            // The width is fixed by equal minimum and maximum, while the height is left open for
            // the stretch factors to decide.
            button->setMaximumSize(61, 99999);
            if (imageMode) {
                QFont font = button->font();
                font.setPointSize(12);
                button->setFont(font);
            }
            QString text = channels[i];
            // This shortens the visible text alone; the signals identify the channel by its
            // indexes.
            text.remove(QStringLiteral("KX_"));
            button->setText(text);
            button->setCheckable(true);
            button->setChecked(false);
            button->setFlat(true);
            if (!connect(button, SIGNAL(sig_btnClicked(int,int,bool)), this, SLOT(slot_channelBtnClicked(int,int,bool)))) {
                // The button is not in channelButtons yet, so clearLegend would not find it and it
                // has to be deleted here.
                delete button;
                qCritical().noquote() << "VireonixEEGPlotLegend::initLegend() -> not all connects sucessful. ";
                return false;
            }
            channelButtons.back().push_back(button);
            layout->addWidget(button, 2);
        }
    }
    layout->addStretch(1);
    repaint();
    return true;
}

void VireonixEEGPlotLegend::slot_channelBtnClicked(int index, int groupindex, bool isCurveEnabled)
{
    // Passing the signal on lets listeners connect once to the legend, although the buttons are
    // replaced on each initLegend.
    emit sig_isChannelEnabled(index, groupindex, isCurveEnabled);
}

// ---- time scale draw ----

VireonixEEGPlotTimeScaleDraw::VireonixEEGPlotTimeScaleDraw() : QwtDateScaleDraw(Qt::LocalTime)
{
    labelFont.setWeight(QFont::Normal);
    labelFont.setPointSize(10);
}

VireonixEEGPlotTimeScaleDraw::~VireonixEEGPlotTimeScaleDraw() = default;

QwtText VireonixEEGPlotTimeScaleDraw::label(double value) const
{
    if (referenceTime.is_not_a_date_time())
        return QwtText();
    pt::ptime t = referenceTime;
    if (!t.is_special()) {
        const long whole = static_cast<long>(std::trunc(value));
        t = t + pt::seconds(whole) - pt::microseconds(static_cast<long>(std::llround(secondsOffset * 1e6)));
    }
    if (t.is_special())
        return QwtText();
    const pt::time_duration tod = t.time_of_day();
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(tod.hours(), 2, 10, QLatin1Char('0'))
                             .arg(tod.minutes(), 2, 10, QLatin1Char('0'))
                             .arg(tod.seconds(), 2, 10, QLatin1Char('0'));
    // The cache is keyed by the finished text, so it stays valid when the reference time changes:
    // the same clock time needs the same label.
    const auto known = measuredLabels.constFind(text);
    if (known != measuredLabels.constEnd())
        return *known;
    QwtText result(text, QwtText::AutoText);
    result.setFont(labelFont);
    // As the scale draw lays a label out (no render flags, the minimum layout), measured once in
    // its own font: a copy keeps the size.
    result.setRenderFlags(0);
    result.setLayoutAttribute(QwtText::MinimumLayout);
    result.textSize(labelFont);
    // Emptying the cache at 256 entries keeps it from growing while a long recording is paged
    // through. Labels still in use are simply measured again.
    if (measuredLabels.size() >= 256)
        measuredLabels.clear();
    measuredLabels.insert(text, result);
    return result;
}

// Draws labels, ticks and backbone in that order, each inside its own save and restore so that its
// pen does not carry over to the next part. Labels that would collide are left out, but their
// ticks are still drawn.
void VireonixEEGPlotTimeScaleDraw::draw(QPainter* painter, const QPalette& palette) const
{
    painter->save();
    QPen pen = painter->pen();
    pen.setWidth(penWidth());
    // A non-cosmetic pen scales with the painter's transformation, so line widths keep their
    // proportion when the plot is rendered at another size.
    pen.setCosmetic(false);
    painter->setPen(pen);

    const QwtScaleDiv& div = scaleDiv();
    if (hasComponent(QwtAbstractScaleDraw::Labels)) {
        painter->save();
        painter->setPen(palette.color(QPalette::Text));
        QList<double> ticks;
        for (double v : div.ticks(QwtScaleDiv::MajorTick))
            if (div.contains(v))
                ticks << v;
        // Integer division gives a small gap that follows the font: 11 points add 2 on both sides
        // of a label, 7 points add 1.
        const int d = painter->font().pointSize() / 4;
        const bool horizontal = orientation() == Qt::Horizontal;
        QList<QRect> rects;
        for (double v : ticks) {
            QRect r = boundingLabelRect(painter->font(), v);
            if (horizontal)
                r.adjust(-d, 0, d, 0);
            else
                r.adjust(0, -d / 2, 0, d / 2);
            rects << r;
        }
        auto overlapping = [&]() {
            for (int i = 0; i + 1 < rects.size(); ++i)
                if (rects[i].intersects(rects[i + 1]))
                    return true;
            return false;
        };
        // Drops every second label until neighbours no longer touch, which keeps the remaining
        // ones evenly spaced. Seven labels 0 to 6 become 0, 2, 4, 6 and, if that is still too
        // tight, 0 and 4. The first label survives, and the loop ends at the latest when it is
        // alone.
        while (rects.size() >= 2 && overlapping()) {
            // Going backwards keeps the lower indexes valid while entries are removed. Both lists
            // must lose the same index, as a rectangle belongs to the tick at its position.
            for (int i = rects.size() - 1; i >= 1; --i)
                if (i % 2 == 1) {
                    rects.removeAt(i);
                    ticks.removeAt(i);
                }
        }
        for (double v : ticks)
            drawLabel(painter, v);
        painter->restore();
    }
    if (hasComponent(QwtAbstractScaleDraw::Ticks)) {
        painter->save();
        QPen tickPen = painter->pen();
        tickPen.setColor(palette.color(QPalette::WindowText));
        tickPen.setCapStyle(Qt::FlatCap);
        painter->setPen(tickPen);
        for (int type = QwtScaleDiv::MinorTick; type < QwtScaleDiv::NTickTypes; ++type) {
            // A length of zero switches a tick type off; initializeXAxis does this for the medium
            // ticks.
            const double len = tickLength(static_cast<QwtScaleDiv::TickType>(type));
            if (len <= 0)
                continue;
            for (double v : div.ticks(type))
                if (div.contains(v))
                    drawTick(painter, v, len);
        }
        painter->restore();
    }
    if (hasComponent(QwtAbstractScaleDraw::Backbone)) {
        painter->save();
        QPen bonePen = painter->pen();
        bonePen.setColor(palette.color(QPalette::WindowText));
        bonePen.setCapStyle(Qt::FlatCap);
        painter->setPen(bonePen);
        drawBackbone(painter);
        painter->restore();
    }
    painter->restore();
}

// ---- time line ----

VireonixEEGPlotTimeLine::VireonixEEGPlotTimeLine(QWidget* parent) : QwtPlot(parent) {}

VireonixEEGPlotTimeLine::~VireonixEEGPlotTimeLine() = default;

bool VireonixEEGPlotTimeLine::init()
{
    const QColor background = imageMode ? QColor(255, 255, 255) : QColor(166, 166, 166);
    const QColor text(0, 0, 0);
    QPalette palette;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        // Ticks and backbone are drawn in WindowText, so giving it the background colour hides
        // them on the axis widgets, while labels use the black Text colour.
        palette.setColor(group, QPalette::WindowText, background);
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Text, text);
    }
    axisWidget(QwtPlot::xBottom)->setPalette(palette);
    axisWidget(QwtPlot::yLeft)->setPalette(palette);
    canvas()->setPalette(palette);
    setCanvasBackground(background);
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    enableAxis(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::yRight, false);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisAutoScale(QwtPlot::yRight, false);
    // The vertical range 0 to 1 is the coordinate system in which initializeXAxis places the scale
    // item.
    setAxisScale(QwtPlot::yLeft, 0, 1);
    if (!initializeXAxis()) {
        qCritical().noquote() << "VireonixEEGPlotTimeLine::init() - function initializeXAxis() returned with error.";
        return false;
    }
    axisWidget(QwtPlot::xBottom)->setMargin(0);
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas())) {
        c->setFocusIndicator(QwtPlotCanvas::NoFocusIndicator);
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        c->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, false); // drawn with the page, once

        c->setFrameShadow(QFrame::Plain);
        c->setFrameShape(QFrame::NoFrame);
        c->setContentsMargins(0, 0, 0, 0);
    }
    alignCanvasToScales(this, true);
    // Borders, spacing and margins are removed so that the canvas, and with it the time scale, is
    // not inset by space reserved for the axes.
    for (int axis : {QwtPlot::yLeft, QwtPlot::xBottom}) {
        axisWidget(axis)->setMinBorderDist(0, 0);
        axisWidget(axis)->setSpacing(0);
        axisWidget(axis)->setMargin(0);
    }
    axisWidget(QwtPlot::yRight)->setMargin(0);
    return true;
}

// Creates two equally configured scale draws, one for the axis and one for the item inside the
// canvas. They cannot share one, because QwtPlot and QwtPlotScaleItem each take ownership of the
// draw they are given and delete it.
bool VireonixEEGPlotTimeLine::initializeXAxis()
{
    auto configure = [](VireonixEEGPlotTimeScaleDraw* draw) {
        draw->resetCache();
        draw->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
        draw->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
        draw->setSpacing(9);
        draw->setPenWidth(1);
        draw->setTickLength(QwtScaleDiv::MediumTick, 0);
    };
    axisScaleDraw = new (std::nothrow) VireonixEEGPlotTimeScaleDraw();
    if (!axisScaleDraw) {
        qCritical().noquote() << "VireonixEEGPlotTimeLine::initializeXAxis - not able to allocate object.";
        return false;
    }
    configure(axisScaleDraw);
    QFont font = axisFont(QwtPlot::xBottom);
    font.setPointSize(imageMode ? 11 : 7);
    setAxisFont(QwtPlot::xBottom, font);
    itemScaleDraw = new (std::nothrow) VireonixEEGPlotTimeScaleDraw();
    if (!itemScaleDraw) {
        // The first draw has not been handed to the plot yet, so it must be deleted here, and the
        // pointer cleared because updateTimeLine tests it.
        delete axisScaleDraw;
        axisScaleDraw = nullptr;
        qCritical().noquote() << "VireonixEEGPlotTimeLine::initializeXAxis - not able to allocate object.";
        return false;
    }
    configure(itemScaleDraw);
    setMinimumHeight(QFontMetrics(font).height() + 18);
    setAxisScaleDraw(QwtPlot::xBottom, axisScaleDraw);
    enableAxis(QwtPlot::xBottom, true);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        setAxisAutoScale(axis, false);
    if (!scaleItem) {
        // Position 1.0 is the top of the 0 to 1 vertical range, so the backbone lies on the upper
        // canvas edge and the ticks and labels hang down into the canvas. Once attached, the item
        // belongs to the plot.
        scaleItem = new (std::nothrow) QwtPlotScaleItem(QwtScaleDraw::BottomScale, 1.0);
        if (!scaleItem) {
            qCritical().noquote() << "VireonixEEGPlotTimeLine::initializeXAxis() - Could not allocate object for QwtPlotScaleItem().";
            return false;
        }
        scaleItem->setScaleDraw(itemScaleDraw);
        itemScaleDraw->enableComponent(QwtAbstractScaleDraw::Labels, true);
        scaleItem->attach(this);
    } else {
        scaleItem->setScaleDraw(itemScaleDraw);
    }
    return true;
}

// Starts the axis at the fraction of a second in the begin time, so that whole axis values fall on
// whole clock seconds. A begin of 10:00:00.250 with 10 seconds gives a range of 0.25 to 10.25 and
// ticks from 1 to 10. A special begin time gives fraction 0 and empty labels.
void VireonixEEGPlotTimeLine::updateTimeLine(pt::ptime begin, double seconds)
{
    beginTime = begin;
    double fraction = 0.0;
    if (!begin.is_special())
        fraction = (begin.time_of_day().total_microseconds() % 1000000) / 1e6;
    for (VireonixEEGPlotTimeScaleDraw* draw : {axisScaleDraw, itemScaleDraw}) {
        if (!draw)
            continue;
        draw->referenceTime = begin;
        draw->secondsOffset = fraction;
        // Qwt keeps labels by tick value, and the same value now means another clock time, so the
        // old labels must go.
        draw->resetCache();
    }
    for (int axis : {QwtPlot::xBottom, QwtPlot::xTop}) {
        // Disabling hides the axis widget but not its scale: the bottom scale set below still
        // drives the scale item drawn in the canvas. The step of 1.0 asks for one major tick per
        // second.
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
        setAxisScale(axis, fraction, fraction + seconds, 1.0);
    }
    replot(); // lays out the axes and draws with the page
}
