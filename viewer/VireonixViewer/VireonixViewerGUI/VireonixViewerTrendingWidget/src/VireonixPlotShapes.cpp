/*
 * Gives time plots their interactive parts: shapes that can be dragged sideways, axis windows that
 * pan and zoom, clock labels for the time axis and a box drawn on top of the plots. Editor filters
 * the canvas events and turns press, move and release into beginDrag(), dragTo() and endDrag(),
 * with editedItem and currentPos carrying the state between them. The panner and the magnifier
 * derive a new window from the current scale division and set it on the bottom and top axis
 * together. The cursor box is a widget of its own, so moving it needs no replot.
 */
#include <vireonixviewertrendingwidget/VireonixPlotShapes.h>

#include <vireonixviewereegwidget/Overlay.h>
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <cmath>

namespace pt = boost::posix_time;

// The path is a snapshot of left and width, so it has to be rebuilt after either of them changes,
// as dragTo() does.
void EditorShapeItem::rebuild()
{
    setShape(createPlotShapePath(0, QPointF(left, 0.0), QSizeF(width, 2.0)));
}

Editor::Editor(QwtPlot* plot) : QObject(plot)
{
    if (plot && plot->canvas())
        plot->canvas()->installEventFilter(this);
}

Editor::~Editor()
{
    // Nothing resets the pointer after a delete here or in eventFilter(). The press handler relies
    // on it turning null by itself when the overlay dies, and then creates a new one.
    delete overlay.data();
}

QwtPlot* Editor::plot() const
{
    return qobject_cast<QwtPlot*>(parent());
}

bool Editor::eventFilter(QObject* object, QEvent* event)
{
    QwtPlot* p = plot();
    if (!p || object != p->canvas())
        return QObject::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // The press is consumed only when a drag really starts. A press without plot focus, or one
        // that hits no editable shape, goes on to the canvas as usual.
        if (me->button() == Qt::LeftButton && !isDragging && p->hasFocus() && beginDrag(me->pos())) {
            if (!overlay)
                overlay = new Overlay<Editor>(p->canvas(), this);
            isDragging = true;
            overlay->updateOverlay();
            overlay->show();
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (isDragging) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (dragTo(me->pos()) && overlay)
                overlay->updateOverlay();
            hasMoved = true;
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && isDragging) {
            endDrag();
            isDragging = false;
            delete overlay.data();
            // A release with no move since the press is not consumed, so a plain click still
            // reaches the canvas. After a real drag the release is swallowed.
            if (hasMoved) {
                hasMoved = false;
                event->accept();
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(object, event);
}

bool Editor::beginDrag(const QPoint& pos)
{
    editedItem = shapeItemAt(pos);
    // The check comes after the hit test, so a non-editable shape on top also blocks the editable
    // shapes beneath it.
    if (editedItem && nonEditableItems.contains(editedItem))
        editedItem = nullptr;
    if (!editedItem)
        return false;
    currentPos = pos;
    // The item stays hidden in the plot while it is dragged. endDrag() makes it visible again.
    setShapeVisible(editedItem, false);
    return true;
}

bool Editor::dragTo(const QPoint& pos)
{
    QwtPlot* p = plot();
    if (!p || !editedItem)
        return false;
    const QwtScaleMap xMap = p->canvasMap(editedItem->xAxis());
    // The pixel step becomes a step in axis units. On a linear axis showing 3600 s over 600
    // pixels, a move from 100 to 110 gives dx = 60 s.
    const double dx = xMap.invTransform(pos.x()) - xMap.invTransform(currentPos.x());
    if (auto* shape = dynamic_cast<EditorShapeItem*>(editedItem)) {
        // The whole shape is kept inside the range, not just its left edge. With minX 0, maxX 100,
        // width 20 and left 75, a dx of 10 gives 85, which is cut to 80.
        double l = shape->left + dx;
        if (l > maxX - shape->width)
            l = maxX - shape->width;
        else if (l < minX)
            l = minX;
        shape->left = l;
        shape->rebuild();
    } else {
        // Other shapes have no left and width to update, so their path is shifted as it is,
        // without bounds.
        QPainterPath path = editedItem->shape();
        path.translate(dx, 0.0);
        editedItem->setShape(path);
    }
    // Steps are measured from the previous position, even when the shape was stopped at a bound.
    // Turning the mouse around therefore moves it back at once.
    currentPos = pos;
    return true;
}

void Editor::endDrag()
{
    QwtPlot* p = plot();
    if (!p || !editedItem)
        return;
    const QwtPlotItemList items = p->itemList();
    // Qwt keeps the items sorted by z, so the backward walk starts at the top. If a visible shape
    // lies above the edited one, the edited one goes just over it: with z 3 under a topmost shape
    // at z 7 it gets 8. If it is met first, its z stays.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QwtPlotItem* item = *it;
        if (item == editedItem)
            break;
        if (item->rtti() == QwtPlotItem::Rtti_PlotShape && item->isVisible()) {
            editedItem->setZ(item->z() + 1);
            break;
        }
    }
    setShapeVisible(editedItem, true);
    // The listeners get seconds without the axis offset. With left 10800, axisOffset 3600 and
    // width 600, the signal carries 7200 and 7800.
    if (auto* shape = dynamic_cast<EditorShapeItem*>(editedItem))
        emit sig_updateSelection(shape->left - shape->axisOffset, shape->left - shape->axisOffset + shape->width);
}

QwtPlotShapeItem* Editor::shapeItemAt(const QPoint& pos) const
{
    QwtPlot* p = plot();
    if (!p)
        return nullptr;
    // Items can be attached to different axes, so the position is converted once for the four axes
    // and each item picks its own pair by index.
    double coords[QwtPlot::axisCnt];
    coords[QwtPlot::xBottom] = p->canvasMap(QwtPlot::xBottom).invTransform(pos.x());
    coords[QwtPlot::xTop] = p->canvasMap(QwtPlot::xTop).invTransform(pos.x());
    coords[QwtPlot::yLeft] = p->canvasMap(QwtPlot::yLeft).invTransform(pos.y());
    coords[QwtPlot::yRight] = p->canvasMap(QwtPlot::yRight).invTransform(pos.y());
    const QwtPlotItemList items = p->itemList();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QwtPlotItem* item = *it;
        if (!item->isVisible() || item->rtti() != QwtPlotItem::Rtti_PlotShape)
            continue;
        auto* shape = static_cast<QwtPlotShapeItem*>(item);
        const QPointF pt(coords[item->xAxis()], coords[item->yAxis()]);
        // The bounding rectangle is a cheap test that spares most misses the costlier path test.
        if (shape->boundingRect().contains(pt) && shape->shape().contains(pt))
            return shape;
    }
    return nullptr;
}

void Editor::setShapeVisible(QwtPlotShapeItem* item, bool on)
{
    setItemVisible(this, item, on);
}

// A positive dx moves the window to earlier values: 3600 to 7200 with dx 600 becomes 3000 to 6600
// before clampPan() applies the bounds. Automatic replotting is off meanwhile, so both axes change
// in a single replot.
void VireonixPlotPanner::panBy(double dx, int zoomIndex)
{
    if (dx == 0.0)
        return;
    QwtPlot* p = plot();
    if (!p)
        return;
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    if (isAxisEnabled(QwtPlot::xBottom)) {
        const QwtScaleDiv& div = p->axisScaleDiv(QwtPlot::xBottom);
        const trendaxis::Window w =
            trendaxis::clampPan(div.lowerBound() - dx, div.upperBound() - dx, minX, maxX);
        const auto level = zoomLevels.find(zoomIndex);
        // Six major steps per window: a level of 3600 s gives ticks 600 s apart. An unknown level
        // gives 0, which lets Qwt choose the step.
        const double step = level != zoomLevels.end() ? level->second / 6.0 : 0.0;
        p->setAxisScale(QwtPlot::xBottom, w.lo, w.hi, step);
        p->setAxisScale(QwtPlot::xTop, w.lo, w.hi, step);
    }
    p->setAutoReplot(autoReplot);
    p->replot();
}

void VireonixPlotMagnifier::zoomToLevel(int zoomIndex, double anchor)
{
    const auto level = zoomLevels.find(zoomIndex);
    // An unknown index yields width 0 and ends here, leaving the scales untouched.
    const double w = level != zoomLevels.end() ? std::fabs(level->second) : 0.0;
    if (w == 0.0 || w == 1.0)
        return;
    QwtPlot* p = plot();
    if (!p)
        return;
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    bool set = false;
    const double step = level->second / 6.0;
    for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::xTop), int(QwtPlot::yLeft), int(QwtPlot::yRight)}) {
        if (!isAxisEnabled(axis))
            continue;
        const QwtScaleDiv& div = p->axisScaleDiv(axis);
        const trendaxis::Window r =
            trendaxis::zoomAround(div.lowerBound(), div.upperBound(), w, anchor, minX, maxX);
        p->setAxisScale(axis, r.lo, r.hi, step);
        // The top axis follows the bottom one even if it is not enabled for zooming, so both show
        // the same times.
        if (axis == QwtPlot::xBottom)
            p->setAxisScale(QwtPlot::xTop, r.lo, r.hi, step);
        set = true;
    }
    p->setAutoReplot(autoReplot);
    if (set)
        p->replot();
}

QwtText TimeScaleDraw::label(double value) const
{
    if (referenceTime.is_not_a_date_time())
        return QwtText();
    // Axis values contain offsetSeconds, so it is taken off again. With reference 22:10:00, offset
    // 600 and value 1800 the label reads 22:30:00.
    const pt::ptime t = referenceTime + pt::seconds(static_cast<long>(std::trunc(value))) -
                        trendaxis::secondsToDuration(offsetSeconds);
    QwtText text(trendaxis::timeScaleLabel(t));
    QFont font = text.font();
    font.setWeight(QFont::Normal);
    text.setFont(font);
    return text;
}

void TimeScaleDraw::drawLabel(QPainter* painter, double value) const
{
    if (!labelsInside || orientation() != Qt::Horizontal) {
        VireonixEEGPlotTimeScaleDraw::drawLabel(painter, value);
        return;
    }
    const QRect rect = boundingLabelRect(painter->font(), value);
    // QRect::right() is the last pixel inside, hence the minus one. On a scale from 0 with length
    // 600, a label covering 580 to 620 is shifted by 599 - 620 = -21.
    const int left = qRound(pos().x()), right = qRound(pos().x() + length()) - 1;
    int shift = 0;
    if (rect.left() < left)
        shift = left - rect.left();
    else if (rect.right() > right)
        shift = right - rect.right();
    if (shift != 0) {
        // Moved inside, it must not cover its neighbour's label; then it is left out.
        const QRect moved = rect.translated(shift, 0);
        const QList<double> ticks = scaleDiv().ticks(QwtScaleDiv::MajorTick);
        for (double other : ticks)
            if (other != value && scaleDiv().contains(other)
                && boundingLabelRect(painter->font(), other).adjusted(-4, 0, 4, 0).intersects(moved))
                return;
    }
    painter->save();
    painter->translate(shift, 0.0);
    VireonixEEGPlotTimeScaleDraw::drawLabel(painter, value);
    painter->restore();
}

void TimeScaleDraw::setReferenceTime(const pt::ptime& t)
{
    referenceTime = t;
    // Qwt caches labels by tick value, so the old times would stay visible without this.
    resetCache();
}

VireonixPlotCursor::VireonixPlotCursor(QWidget* host) : QWidget(host), hostWidget(host)
{
    // The cursor lies over its host, so mouse events have to pass through to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

// The pixels the box's path covers: its rectangle, widened by the antialiased pen's half
// width and a pixel of rounding.
QRect VireonixPlotCursor::boxRect() const
{
    if (!cursorSize.isValid())
        return QRect();
    // cursorPos is the lower left corner and the box grows upwards. Position (100, 200) with size
    // 30 x 150 spans (100, 50) to (130, 200) before the margin is added.
    const QPoint from(cursorPos.x(), cursorPos.y() - cursorSize.height());
    return QRect(from, QPoint(cursorPos.x() + cursorSize.width(), cursorPos.y())).normalized().adjusted(-2, -2, 2, 2);
}

void VireonixPlotCursor::setCursorGeometry(QPoint pos, QSize size)
{
    // Both values must be taken before the members change, or the area the box leaves would not be
    // repainted.
    const QRect before = boxRect();
    const QRect placed = geometry();
    cursorPos = pos;
    cursorSize = size;
    // A child of its host: the host's area in the host's own coordinates (its position in its
    // parent would shift the box by that much).
    if (hostWidget)
        setGeometry(parentWidget() == hostWidget ? hostWidget->rect() : QRect(hostWidget->pos(), hostWidget->size()));
    // A moved or resized overlay is repainted whole by Qt; otherwise only the old and the new
    // box are, so that the widgets under the rest of the overlay are not drawn again.
    if (geometry() != placed)
        return;
    const QRect after = boxRect();
    if (after != before)
        update(QRegion(before) + QRegion(after));
}

void VireonixPlotCursor::paintEvent(QPaintEvent*)
{
    if (!cursorSize.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color);
    pen.setWidth(1);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(color);
    const int x = cursorPos.x(), y = cursorPos.y(), w = cursorSize.width(), h = cursorSize.height();
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x, y - h);
    path.lineTo(x + w, y - h);
    path.lineTo(x + w, y);
    path.closeSubpath();
    painter.drawPath(path);
}
