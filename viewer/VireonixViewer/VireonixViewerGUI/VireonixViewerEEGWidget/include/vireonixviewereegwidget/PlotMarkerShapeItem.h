#pragma once

// The shape of one marker on the EEG plot, the factory of marker outlines, and the canvas
// helpers shared by the drag editors.

#include <QPainterPath>
#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QString>

#include <qwt_plot_shapeitem.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class QObject;

namespace ShapeFactory {
enum Shape { PlainRect = 0, FlatTriangle = 1, BracketTenth = 2, BracketTwentieth = 3 };
// The outline at top-left p (plot coordinates, y upwards) with size s; empty for another value.
QPainterPath makePath(Shape shape, const QPointF& topLeft, const QSizeF& size);
} // namespace ShapeFactory

class PlotMarkerShapeItem : public QwtPlotShapeItem
{
public:
    explicit PlotMarkerShapeItem(const QString& title = QString());
    ~PlotMarkerShapeItem() override;

    // An outline of upright rectangles (every marker's) with a cosmetic pen on a pixel-aligned
    // painter is drawn as rectangles: the same pixels as the path, without the rasterizer's and
    // the path stroker's work. Any other outline or pen is drawn as a path.
    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

    boost::posix_time::ptime markerBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime markerEnd{boost::posix_time::not_a_date_time};
    int tag = 0;
    bool notEditable = false;
    bool isCurrentlyEdited = false;
    ShapeFactory::Shape shapeKind = ShapeFactory::BracketTenth;
};

Q_DECLARE_METATYPE(PlotMarkerShapeItem*)

// The canvas region of a shape item (its bounding rectangle in canvas pixels grown by 5);
// empty when the editor's parent is no QwtPlot or there is no item.
QRegion shapeItemCanvasRegion(const QObject* editor, const QwtPlotShapeItem* item);
// Shows or hides an item without a full replot and repaints its region.
void setItemVisible(const QObject* editor, QwtPlotShapeItem* item, bool on);
