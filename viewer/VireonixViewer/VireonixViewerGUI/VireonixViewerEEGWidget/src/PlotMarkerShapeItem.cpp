#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <qwt_painter.h>

#include <QPainter>
#include <QPolygonF>
#include <QVarLengthArray>

#include <cmath>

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

namespace {

// The path's closed subpaths as upright rectangles in plot coordinates; false when one is not.
template <typename Rects>
bool uprightRectangles(const QPainterPath& path, Rects& rects)
{
    const int n = path.elementCount();
    if (n == 0 || n % 5 != 0)
        return false;
    for (int i = 0; i < n; i += 5) {
        const QPainterPath::Element e[5] = {path.elementAt(i), path.elementAt(i + 1), path.elementAt(i + 2),
                                            path.elementAt(i + 3), path.elementAt(i + 4)};
        if (!e[0].isMoveTo() || !e[1].isLineTo() || !e[2].isLineTo() || !e[3].isLineTo() || !e[4].isLineTo())
            return false;
        // The order QPainterPath::addRect gives: top left, top right, bottom right, bottom left, back.
        if (e[1].y != e[0].y || e[2].x != e[1].x || e[3].y != e[2].y || e[3].x != e[0].x || e[4].x != e[0].x
            || e[4].y != e[0].y)
            return false;
        rects.append(QRectF(QPointF(e[0].x, e[0].y), QPointF(e[2].x, e[2].y)));
    }
    return true;
}

} // namespace

void PlotMarkerShapeItem::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                               const QRectF& canvasRect) const
{
    const QPen& outline = pen();
    // An opaque outline is the same drawn once or twice where the rectangles meet.
    const bool cosmetic = outline.style() == Qt::SolidLine && outline.brush().style() == Qt::SolidPattern
                          && outline.isCosmetic() && outline.widthF() <= 1.0 && outline.color().alpha() == 255
                          && painter->opacity() >= 1.0
                          && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    QVarLengthArray<QRectF, 4> rects;
    if (!cosmetic || renderTolerance() > 0.0 || painter->testRenderHint(QPainter::Antialiasing)
        || !QwtPainter::roundingAlignment(painter) || !uprightRectangles(shape(), rects))
        return QwtPlotShapeItem::draw(painter, xMap, yMap, canvasRect);
    // Corners rounded to pixels as the path's points are; the part beyond the canvas by a pixel
    // cut off as the path's polygons are (an edge there is not on the canvas).
    const QRect canvas = canvasRect.toRect().adjusted(-1, -1, 1, 1);
    QVarLengthArray<QRect, 4> pixels;
    for (const QRectF& r : rects) {
        const int x0 = qRound(xMap.transform(r.left()));
        const int x1 = qRound(xMap.transform(r.right()));
        const int y0 = qRound(yMap.transform(r.top()));
        const int y1 = qRound(yMap.transform(r.bottom()));
        // Between the corners (x0, y0) and (x1, y1): width and height in edges, not pixels.
        const int left = std::max(std::min(x0, x1), canvas.left());
        const int right = std::min(std::max(x0, x1), canvas.right() + 1);
        const int top = std::max(std::min(y0, y1), canvas.top());
        const int bottom = std::min(std::max(y0, y1), canvas.bottom() + 1);
        if (left > right || top > bottom)
            continue;
        // The stroker leaves out parts of an outline less than two pixels high.
        if (bottom - top < 2)
            return QwtPlotShapeItem::draw(painter, xMap, yMap, canvasRect);
        pixels.append(QRect(left, top, right - left, bottom - top));
    }
    if (pixels.isEmpty())
        return;
    // The fills first, then the outlines over them as the path is drawn. A one-pixel outline of
    // the rectangle (x, y, w, h) covers columns x to x + w and rows y to y + h: filled as four
    // lines, not stroked pixel by pixel.
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush());
    painter->drawRects(pixels.constData(), pixels.size());
    const QColor colour = outline.color();
    for (const QRect& r : pixels) {
        painter->fillRect(QRect(r.x(), r.y(), r.width() + 1, 1), colour);
        painter->fillRect(QRect(r.x(), r.y() + r.height(), r.width() + 1, 1), colour);
        painter->fillRect(QRect(r.x(), r.y(), 1, r.height() + 1), colour);
        painter->fillRect(QRect(r.x() + r.width(), r.y(), 1, r.height() + 1), colour);
    }
}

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
