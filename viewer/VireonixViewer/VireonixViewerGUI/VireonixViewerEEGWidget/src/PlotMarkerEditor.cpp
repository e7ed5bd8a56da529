/*
 * Lets the user drag the begin or end of a marker along the time axis by filtering the mouse
 * events of the plot canvas. A press only notes its position; the first move after it looks for an
 * edge there, hides the marker and creates the overlay. Later moves shift the edge and rebuild the
 * outline, and the release reports the new time and shows the marker again. An existing
 * overlayWidget is what marks a drag as running.
 */
#include <vireonixviewereegwidget/PlotMarkerEditor.h>

#include <QDebug>
#include <QMouseEvent>
#include <QWidget>

#include <qwt_plot.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

// Both parts are cut towards zero and keep the sign of the input: -1.25 becomes -1 s plus -250000
// µs. Anything finer than a microsecond is dropped.
pt::time_duration secondsToDuration(double seconds)
{
    const double whole = std::trunc(seconds);
    const double micro = std::trunc((seconds - whole) * 1e6);
    return pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<long>(micro));
}

} // namespace

PlotMarkerEditor::PlotMarkerEditor(QwtPlot* parent) : QObject(parent)
{
    // The filter is installed directly because setEditorEnabled(true) would return early with the
    // flag already set.
    m_enabled = true;
    if (QwtPlot* p = plot())
        p->canvas()->installEventFilter(this);
}

PlotMarkerEditor::~PlotMarkerEditor()
{
    delete overlayWidget;
}

QwtPlot* PlotMarkerEditor::plot() const
{
    // Null when the parent is no QwtPlot. tolerance() and updateCursor() use the result unchecked,
    // so their callers must have tested it first.
    return qobject_cast<QwtPlot*>(parent());
}

void PlotMarkerEditor::setEditorEnabled(bool on)
{
    QwtPlot* p = plot();
    if (on == m_enabled || !p)
        return;
    m_enabled = on;
    if (on) {
        p->canvas()->installEventFilter(this);
    } else {
        p->canvas()->removeEventFilter(this);
        delete overlayWidget;
        overlayWidget = nullptr;
    }
}

// Builds a grab zone around each vertical edge, as high as the outline and three canvas pixels
// wide at any zoom. At 100 pixels per second one pixel is 0.01, so t is 0.03 and an edge at 5.0 is
// caught from 4.985 to 5.015.
void PlotMarkerEditor::tolerance(const QwtPlotShapeItem* item, const QPointF& pos, QRectF& left, QRectF& right,
                                 QPointF& plotPoint) const
{
    QwtPlot* p = plot();
    const QwtScaleMap xMap = p->canvasMap(item->xAxis());
    const QwtScaleMap yMap = p->canvasMap(item->yAxis());
    plotPoint = QPointF(xMap.invTransform(pos.x()), yMap.invTransform(pos.y()));
    const double t = 3.0 * (xMap.invTransform(pos.x() + 1) - xMap.invTransform(pos.x()));
    const QRectF r = item->boundingRect();
    left = QRectF(r.left() - t / 2, r.top(), t, r.height());
    right = QRectF(r.right() - t / 2, r.top(), t, r.height());
}

// Finds a shape by its edges only; a point well inside a wide marker gives null. The list is in
// ascending z order, so walking it backwards lets the topmost of overlapping shapes win.
QwtPlotShapeItem* PlotMarkerEditor::itemAt(const QObject* editor, const QPoint& pos)
{
    const PlotMarkerEditor* self = qobject_cast<const PlotMarkerEditor*>(editor);
    QwtPlot* p = editor ? qobject_cast<QwtPlot*>(editor->parent()) : nullptr;
    if (!p || !self)
        return nullptr;
    const QwtPlotItemList items = p->itemList();
    for (int i = items.size() - 1; i >= 0; --i) {
        QwtPlotItem* item = items[i];
        if (!item->isVisible() || item->rtti() != QwtPlotItem::Rtti_PlotShape)
            continue;
        QwtPlotShapeItem* shape = static_cast<QwtPlotShapeItem*>(item);
        QRectF left, right;
        QPointF point;
        self->tolerance(shape, pos, left, right, point);
        if (left.contains(point) || right.contains(point))
            return shape;
    }
    return nullptr;
}

// The handled mouse events return false as well, so the canvas still receives them.
bool PlotMarkerEditor::eventFilter(QObject* object, QEvent* event)
{
    QwtPlot* p = plot();
    if (!p || object != p->canvas())
        return QObject::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && !overlayWidget) {
            lastPoint = me->localPos();
            pressPending = true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (pressPending && !overlayWidget) {
            // Tests the position of the press, not the current one: a fast first move may already
            // have left the narrow grab zone.
            if (grabItem(lastPoint)) {
                overlayWidget = new (std::nothrow) Overlay<PlotMarkerEditor>(p->canvas(), this);
                if (!overlayWidget) {
                    qCritical().noquote() << "PlotMarkerEditor::eventFilter - not able to allocate object.";
                    emit sig_terminateApplicationDueCriticalError();
                    pressPending = false;
                    return QObject::eventFilter(object, event);
                }
                overlayWidget->setMaskMode(QwtWidgetOverlay::MaskHint);
                overlayWidget->setRenderMode(QwtWidgetOverlay::AutoRenderMode);
                overlayWidget->updateOverlay();
                overlayWidget->show();
            }
            pressPending = false;
        }
        if (overlayWidget) {
            moveEdge(me->localPos());
            overlayWidget->updateOverlay();
        } else {
            updateCursor(me->pos(), me);
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && overlayWidget && editedItem) {
            PlotMarkerShapeItem* item = editedItem;
            if (endChanged)
                emit sig_updateMarkerEndTime(item);
            else
                emit sig_updateMarkerBeginTime(item);
            // The new time has gone out before the edit is declared finished. After
            // sig_markerEdited(false) the item is not dereferenced here, and editedItem is cleared
            // before the overlay goes.
            beginGrabbed = false;
            endGrabbed = false;
            setItemVisible(this, item, true);
            emit sig_markerEdited(false, item);
            editedItem = nullptr;
            delete overlayWidget;
            overlayWidget = nullptr;
        }
        pressPending = false;
        return false;
    }
    default:
        return QObject::eventFilter(object, event);
    }
}

void PlotMarkerEditor::updateCursor(const QPoint& pos, const QMouseEvent* event)
{
    QWidget* canvas = plot()->canvas();
    auto* item = dynamic_cast<PlotMarkerShapeItem*>(itemAt(this, pos));
    // Over a marker that may not be edited the cursor keeps the shape it had.
    if (item && item->notEditable)
        return;
    Qt::CursorShape wanted = Qt::CrossCursor;
    if (item)
        wanted = Qt::SizeHorCursor;
    else if (event && (event->modifiers() & Qt::ShiftModifier))
        wanted = Qt::PointingHandCursor;
    if (canvas->cursor().shape() != wanted)
        canvas->setCursor(wanted);
}

bool PlotMarkerEditor::grabItem(const QPointF& pos)
{
    // The cast yields null for shape items that are no markers, so those cannot be dragged.
    editedItem = dynamic_cast<PlotMarkerShapeItem*>(itemAt(this, pos.toPoint()));
    if (!editedItem || editedItem->notEditable) {
        editedItem = nullptr;
        return false;
    }
    emit sig_markerEdited(true, editedItem);
    lastPoint = pos;
    setItemVisible(this, editedItem, false);
    QRectF left, right;
    QPointF point;
    tolerance(editedItem, pos, left, right, point);
    // The end is tested first. On a marker so short that both zones contain the pointer, the end
    // is taken, and it can be pulled out to the right.
    if (right.contains(point))
        endGrabbed = true;
    else
        beginGrabbed = true;
    return true;
}

bool PlotMarkerEditor::moveEdge(const QPointF& pos)
{
    QwtPlot* p = plot();
    if (!p || !editedItem)
        return false;
    // The edge moves only under the cursor that updateCursor() sets over an edge; with any other
    // the call returns true and changes nothing.
    if (p->canvas()->cursor().shape() != Qt::SizeHorCursor)
        return true;
    const QwtScaleMap xMap = p->canvasMap(editedItem->xAxis());
    const double dx = xMap.invTransform(pos.x()) - xMap.invTransform(lastPoint.x());
    const pt::time_duration d = secondsToDuration(dx);
    // Taken back from the truncated duration, so that the outline moves by exactly the amount
    // added to the marker's time.
    const double dPlot = d.total_microseconds() / 1e6;
    const QRectF outline = editedItem->shape().controlPointRect();
    if (endGrabbed) {
        const pt::ptime newEnd = editedItem->markerEnd + d;
        // A refused step leaves lastPoint alone, so the next one is measured from the last
        // accepted position. With the end at 9.8 s and the limit at 10 s, a pull of 0.5 s is
        // refused; returning to 0.1 s from lastPoint gives 9.9 s.
        if (newEnd >= editedItem->markerBegin && newEnd <= upperTimeLimit) {
            editedItem->markerEnd = newEnd;
            editedItem->setShape(ShapeFactory::makePath(editedItem->shapeKind, outline.topLeft(),
                                                        QSizeF(outline.width() + dPlot, outline.height())));
            lastPoint = pos;
            endChanged = true;
        }
    } else if (beginGrabbed) {
        const pt::ptime newBegin = editedItem->markerBegin + d;
        const bool accepted = newBegin <= editedItem->markerEnd && newBegin >= lowerTimeLimit;
        if (accepted) {
            editedItem->markerBegin = newBegin;
            // The left side moves and the width shrinks by the same amount, which keeps the end in
            // place: left 4 and width 2 moved by 0.5 become 4.5 and 1.5, with the right side still
            // at 6.
            editedItem->setShape(ShapeFactory::makePath(editedItem->shapeKind,
                                                        QPointF(outline.left() + dPlot, outline.top()),
                                                        QSizeF(outline.width() - dPlot, outline.height())));
            endChanged = false;
        }
        // A refused move to the left still advances lastPoint, so the edge follows as soon as the
        // pointer turns back. A refused move to the right, past the end, does not.
        if (dx < 0 || accepted)
            lastPoint = pos;
    }
    return true;
}
