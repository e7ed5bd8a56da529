/*
 * Lets the user drag a rectangle over a plot's canvas and shows the duration, frequency and
 * peak-to-peak amplitudes of the covered channels in a message box. The event filter runs the drag
 * and keeps its state in dragMode: 0 idle, 1 drawing a new rectangle, 2 to 5 moving the left,
 * right, top or bottom edge. updateMeasureRect() snaps the pixel rectangle to channel bands and
 * derives coveredLabels and measurePlotRect, so it has to run before refreshShape() and
 * updateResultText(), which read them. Sample arrays are borrowed from the caller of
 * addChannelData().
 */
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>

#include <QDebug>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>

#include <qwt_plot.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

QPoint roundedPosition(const QMouseEvent* event)
{
    const QPointF p = event->localPos();
    return QPoint(static_cast<int>(std::round(p.x())), static_cast<int>(std::round(p.y())));
}

} // namespace

PlotMeasureOverlay::PlotMeasureOverlay(QwtPlot* parent) : QObject(parent) {}

// resultBox needs no delete here: it is a child of overlayWidget and is destroyed with it.
PlotMeasureOverlay::~PlotMeasureOverlay()
{
    delete shapeItem;
    delete overlayWidget;
}

QwtPlot* PlotMeasureOverlay::plot() const
{
    return qobject_cast<QwtPlot*>(parent());
}

void PlotMeasureOverlay::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    QwtPlot* p = plot();
    if (!p)
        return;
    if (on) {
        p->canvas()->installEventFilter(this);
    } else {
        p->canvas()->removeEventFilter(this);
        resetOverlay();
    }
}

void PlotMeasureOverlay::setMeasuringAllowed(bool allowed)
{
    measuringAllowed = allowed;
    if (!allowed)
        resetOverlay();
}

void PlotMeasureOverlay::clearChannelData()
{
    channelData.clear();
}

// Stores the pointers, not the samples, so the arrays have to stay valid until clearChannelData().
// A zero scale is refused because peakToPeakAmplitudes() divides by it; the label is appended even
// then.
void PlotMeasureOverlay::addChannelData(const QString& label, const double* x, const double* y, int count, double scale)
{
    ChannelData entry;
    entry.label = label;
    if (x && y && count > 0 && scale != 0.0) {
        entry.x = x;
        entry.y = y;
        entry.count = count;
        entry.scale = scale;
    }
    channelData.append(entry);
}

void PlotMeasureOverlay::refreshShape()
{
    QPainterPath path;
    path.addRect(measurePlotRect);
    shapeItem->setShape(path);
    overlayWidget->updateOverlay();
}

bool PlotMeasureOverlay::eventFilter(QObject* object, QEvent* event)
{
    QwtPlot* p = plot();
    if (!p || object != p->canvas() || !measuringAllowed)
        return QObject::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        pressPoint = roundedPosition(me);
        if (dragMode != 0)
            return false;
        // A press close to an edge of the existing rectangle resizes it; a press elsewhere
        // discards it and begins a new one.
        dragMode = edgeAt(pressPoint);
        if (dragMode != 0)
            return false;
        dragMode = 1;
        measureRect = QRect(pressPoint, QSize(0, 0));
        delete shapeItem;
        shapeItem = nullptr;
        delete overlayWidget;
        overlayWidget = nullptr;
        resultBox = nullptr;
        overlayWidget = new (std::nothrow) Overlay<PlotMeasureOverlay>(p->canvas(), this);
        shapeItem = overlayWidget ? new (std::nothrow) QwtPlotShapeItem(QString()) : nullptr;
        if (!overlayWidget || !shapeItem) {
            qCritical().noquote() << "PlotMeasureOverlay::eventFilter - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return QObject::eventFilter(object, event);
        }
        overlayWidget->setMaskMode(QwtWidgetOverlay::MaskHint);
        overlayWidget->setRenderMode(QwtWidgetOverlay::AutoRenderMode);
        shapeItem->setPen(QColor(255, 190, 0), 2, Qt::SolidLine);
        updateMeasureRect();
        refreshShape();
        overlayWidget->show();
        resultBox = new (std::nothrow) QMessageBox(QMessageBox::NoIcon, tr("Measurements"), QString(),
                                                   QMessageBox::Close, overlayWidget,
                                                   Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        if (!resultBox) {
            qCritical().noquote() << "PlotMeasureOverlay::eventFilter - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return QObject::eventFilter(object, event);
        }
        if (!connect(resultBox, SIGNAL(rejected()), this, SLOT(resetOverlay()))) {
            qCritical().noquote() << "PlotMeasureOverlay::eventFilter - not all connects successful.";
            emit sig_terminateApplicationDueCriticalError();
            return QObject::eventFilter(object, event);
        }
        resultBox->setModal(false);
        resultBox->setTextFormat(Qt::RichText);
        resultBox->show();
        // The box is filled with sizing text first so that its width is known before move(): a
        // rectangle at x = 400 and a box 250 wide give 144, which leaves a gap of 6 pixels. The
        // real values follow.
        updateResultText(true);
        resultBox->move(p->mapToGlobal(
            p->canvas()->mapTo(p, QPoint(measureRect.left() - resultBox->width() - 6, measureRect.top()))));
        updateResultText(false);
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = roundedPosition(me);
        if (!overlayWidget)
            return false;
        switch (dragMode) {
        // Rebuilt from pressPoint on each move because updateMeasureRect() overwrites measureRect
        // with the snapped edges; normalized() permits dragging up or left.
        case 1: measureRect = QRect(pressPoint, pos).normalized(); break;
        case 2: measureRect.setLeft(pos.x()); break;
        case 3: measureRect.setRight(pos.x()); break;
        case 4: if (pos.y() < measureRect.bottom() - 2) measureRect.setTop(pos.y()); break;
        case 5: if (pos.y() > measureRect.top() + 2) measureRect.setBottom(pos.y()); break;
        default: {
            const int edge = edgeAt(pos);
            const Qt::CursorShape shape = (edge == 2 || edge == 3) ? Qt::SizeHorCursor
                                          : (edge == 4 || edge == 5) ? Qt::SizeVerCursor
                                                                     : Qt::CrossCursor;
            p->canvas()->setCursor(shape);
            return false;
        }
        }
        updateMeasureRect();
        if (shapeItem)
            refreshShape();
        updateResultText(false);
        return false;
    }
    case QEvent::MouseButtonRelease:
        dragMode = 0;
        // A side dragged past its opposite leaves left greater than right. The corners are put in
        // order here, as edgeAt() expects them on the next press.
        measureRect = QRect(measureRect.topLeft(), measureRect.bottomRight()).normalized();
        updateMeasureRect();
        return false;
    default:
        return QObject::eventFilter(object, event);
    }
}

// Tells which edge lies within 2 pixels of p, using the dragMode numbers: with the left edge at
// 100, x = 102 hits and x = 103 does not. Left and right are tested first, so a corner counts as
// one of them.
int PlotMeasureOverlay::edgeAt(const QPoint& p) const
{
    if (!overlayWidget)
        return 0;
    const QRect& r = measureRect;
    const bool inY = p.y() >= r.top() && p.y() <= r.bottom();
    const bool inX = p.x() >= r.left() && p.x() <= r.right();
    if (std::abs(p.x() - r.left()) <= 2 && inY)
        return 2;
    if (std::abs(p.x() - r.right()) <= 2 && inY)
        return 3;
    if (inX && std::abs(p.y() - r.top()) <= 2)
        return 4;
    if (inX && std::abs(p.y() - r.bottom()) <= 2)
        return 5;
    return 0;
}

void PlotMeasureOverlay::updateMeasureRect()
{
    QwtPlot* p = plot();
    if (!shapeItem || !p)
        return;
    const int width = p->canvas()->width();
    if (measureRect.left() < 0) measureRect.setLeft(0);
    if (measureRect.right() < 0) measureRect.setRight(0);
    if (measureRect.left() > width) measureRect.setLeft(width);
    if (measureRect.right() > width) measureRect.setRight(width);

    QStringList labels;
    for (const s_channelGroup& g : channelSetup.groups)
        for (const QString& c : g.channels)
            labels << c;
    const int n = labels.size();
    const double H = p->canvas()->height();
    // The height is split into n + 1 parts with half a part free above and below. With H = 500 and
    // n = 4, a is 100 and b is 50, so the bands are 50-150, 150-250, 250-350 and 350-450. A
    // rectangle from 160 to 300 snaps to 150-350 and covers channels 1 and 2.
    const double a = H / (n + 1);
    const double b = a / 2;
    int c = -1;
    // The one-pixel margin keeps a snapped edge in its band: a top of 150 fails 150 < 149 for band
    // 0 and stays in band 1. The search for the bottom edge does the same with + 1.
    for (int i = 0; i < n; ++i)
        if (measureRect.top() < i * a + b + a - 1) {
            c = i;
            break;
        }
    if (c < 0)
        c = std::max(0, n - 1);
    measureRect.setTop(static_cast<int>(c * a + b));
    int d = -1;
    for (int i = n - 1; i >= 0; --i)
        if (measureRect.bottom() > i * a + b + 1) {
            d = i;
            break;
        }
    if (d < 0)
        d = 0;
    measureRect.setBottom(static_cast<int>(d * a + b + a));
    // A flat rectangle across a band border can give d < c: from 149 to 151 in the example, c is 1
    // and d is 0. The upper band is then used alone.
    if (d < c) {
        measureRect.setTop(static_cast<int>(d * a + b));
        c = d;
    }
    coveredLabels.clear();
    for (int i = c; i <= d && i < n; ++i)
        coveredLabels << labels[i];

    const QwtScaleMap xMap = p->canvasMap(shapeItem->xAxis());
    const QwtScaleMap yMap = p->canvasMap(shapeItem->yAxis());
    const double x1 = xMap.invTransform(measureRect.left());
    const double x2 = xMap.invTransform(measureRect.right());
    const double y1 = yMap.invTransform(measureRect.top());
    const double y2 = yMap.invTransform(measureRect.bottom());
    // Pixel y grows downwards while axis values normally grow upwards, so the corners are sorted
    // before the rectangle is built.
    measurePlotRect = QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
}

// Returns one text per covered label, in the same order, with "-" where no sample falls into the
// time range. The first entry with a matching label is used.
QStringList PlotMeasureOverlay::peakToPeakAmplitudes() const
{
    QStringList values;
    for (const QString& label : coveredLabels) {
        QString text = QStringLiteral("-");
        for (const ChannelData& entry : channelData) {
            if (entry.label != label)
                continue;
            bool any = false;
            double lo = 0, hi = 0;
            for (int i = 0; i < entry.count; ++i) {
                const double x = entry.x[i];
                if (x < measurePlotRect.left() || x > measurePlotRect.right())
                    continue;
                // Dividing by the display scale gives the unscaled value: samples 10 and 40 at
                // scale 2 become 5 and 20, shown as 15.000.
                const double y = entry.y[i] / entry.scale;
                if (!any) {
                    lo = hi = y;
                    any = true;
                } else {
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                }
            }
            if (any)
                text = QString::number(hi - lo, 'f', 3);
            break;
        }
        values << text;
    }
    return values;
}

void PlotMeasureOverlay::updateResultText(bool sizing)
{
    if (!resultBox)
        return;
    const QRectF saved = measurePlotRect;
    // Pretends a duration of 0.001 s so that the box is laid out for a wide frequency, 1000.000.
    // peakToPeakAmplitudes() reads the same member, so the saved rectangle must be put back before
    // leaving.
    if (sizing)
        measurePlotRect.setWidth(0.001);
    const double w = measurePlotRect.width();
    QString text = QStringLiteral("<table>");
    text += QStringLiteral("<tr><td>") + tr("Duration (Δt)") + QStringLiteral("&nbsp;</td><td>= ")
            + QString::number(w, 'f', 3) + QStringLiteral(" ") + tr("s") + QStringLiteral("</td></tr>");
    text += QStringLiteral("<tr><td>") + tr("Frequency (1/Δt)") + QStringLiteral("&nbsp;</td><td>= ")
            + (w == 0.0 ? QStringLiteral("-") : QString::number(1.0 / w, 'f', 3)) + QStringLiteral(" ") + tr("Hz")
            + QStringLiteral("</td></tr>");
    const QStringList values = peakToPeakAmplitudes();
    if (!values.isEmpty() && values.size() == coveredLabels.size()) {
        for (int i = 0; i < values.size(); ++i) {
            QString label = coveredLabels[i];
            label.remove(QStringLiteral("KX_"));
            text += QStringLiteral("<tr></tr><tr><td>") + label + QStringLiteral("</td></tr>");
            text += QStringLiteral("<tr><td>") + tr("Max. amplitude") + QStringLiteral("<sub>") + tr("p-p")
                    + QStringLiteral("</sub>&nbsp;</td><td>= ") + values[i] + QStringLiteral(" ") + tr("μV")
                    + QStringLiteral("</td></tr>");
        }
    }
    text += QStringLiteral("</table>");
    measurePlotRect = saved;
    resultBox->setText(text);
}

void PlotMeasureOverlay::updateOverlay()
{
    updateResultText(false);
}

void PlotMeasureOverlay::resetOverlay()
{
    dragMode = 0;
    coveredLabels.clear();
    delete shapeItem;
    shapeItem = nullptr;
    // This slot also runs on the rejected() signal of resultBox, a child of the overlay. An
    // immediate delete would destroy the box while it is still emitting, hence deleteLater().
    if (overlayWidget)
        overlayWidget->deleteLater();
    overlayWidget = nullptr;
    resultBox = nullptr;
}
