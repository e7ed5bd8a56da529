#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QPolygonF>

namespace ShapeFactory {

QPainterPath makePath(Shape shape, const QPointF& topLeft, const QSizeF& size)
{
    const QRectF r(topLeft, size);
    const double x = r.left();
    const double y = r.top();
    const double w = r.width();
    const double h = r.height();
    QPainterPath path;
    switch (shape) {
    case PlainRect:
        path.addRect(r);
        break;
    case FlatTriangle: {
        QPolygonF polygon;
        polygon << QPointF(x, y) << QPointF(x + w, y) << QPointF(x + w / 2, y + h * 1.5 / 100) << QPointF(x, y);
        path.addPolygon(polygon);
        break;
    }
    case BracketTenth:
    case BracketTwentieth: {
        const double band = shape == BracketTenth ? 0.1 : 0.05;
        path.addRect(QRectF(x, y, 0.001, h));
        path.addRect(QRectF(x + 0.001, y + (1.0 - band) * h, w - 0.002, band * h));
        path.addRect(QRectF(x + w - 0.001, y, 0.001, h));
        break;
    }
    default:
        return path;
    }
    path.closeSubpath();
    return path;
}

} // namespace ShapeFactory

// Drawn without antialiasing: a painter on the screen rounds the outline to whole pixels, and
// the rasterizer fills those rectangles and their one-pixel edges far cheaper without it.
// Not in the legend: the plot has none, and each change of a legend item draws its icon.
PlotMarkerShapeItem::PlotMarkerShapeItem(const QString& title) : QwtPlotShapeItem(QwtText(title))
{
    setItemAttribute(QwtPlotItem::Legend, false);
    setRenderHint(QwtPlotItem::RenderAntialiased, false);
    setZ(0);
}

PlotMarkerShapeItem::~PlotMarkerShapeItem() = default;

QRegion shapeItemCanvasRegion(const QObject* editor, const QwtPlotShapeItem* item)
{
    const QwtPlot* plot = editor ? qobject_cast<const QwtPlot*>(editor->parent()) : nullptr;
    if (!plot || !item)
        return QRegion();
    const QwtScaleMap xMap = plot->canvasMap(item->xAxis());
    const QwtScaleMap yMap = plot->canvasMap(item->yAxis());
    const QRect r = QwtScaleMap::transform(xMap, yMap, item->shape().boundingRect()).toRect();
    return QRegion(r.adjusted(-5, -5, 5, 5));
}

void setItemVisible(const QObject* editor, QwtPlotShapeItem* item, bool on)
{
    QwtPlot* plot = editor ? qobject_cast<QwtPlot*>(editor->parent()) : nullptr;
    if (!plot || !item || item->isVisible() == on)
        return;
    const bool autoReplot = plot->autoReplot();
    plot->setAutoReplot(false);
    item->setVisible(on);
    plot->setAutoReplot(autoReplot);
    if (QwtPlotCanvas* canvas = qobject_cast<QwtPlotCanvas*>(plot->canvas()))
        canvas->invalidateBackingStore();
    plot->canvas()->repaint(shapeItemCanvasRegion(editor, item));
}
