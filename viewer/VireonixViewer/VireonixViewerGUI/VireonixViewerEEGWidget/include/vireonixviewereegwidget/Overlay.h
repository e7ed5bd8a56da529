/*
 * The mask and the drawing both look up the plot and shape through the editor on each call, so the
 * overlay follows whatever the editor currently exposes and keeps no copy.
 */
#pragma once

// A widget overlay over a plot canvas that draws its editor's shape item.

#include <QPainter>
#include <QRegion>

#include <qwt_plot.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_map.h>
#include <qwt_widget_overlay.h>

// T needs a QObject-style parent() and an overlayItem() convertible to const QwtPlotShapeItem*.
template <class T>
class Overlay : public QwtWidgetOverlay
{
public:
    Overlay(QWidget* canvas, T* editor) : QwtWidgetOverlay(canvas), m_editor(editor) {}

protected:
    QRegion maskHint() const override
    {
        const QwtPlot* plot = qobject_cast<const QwtPlot*>(m_editor->parent());
        const QwtPlotShapeItem* item = m_editor->overlayItem();
        if (!plot || !item)
            return QRegion();
        const QwtScaleMap xMap = plot->canvasMap(item->xAxis());
        const QwtScaleMap yMap = plot->canvasMap(item->yAxis());
        QRect r = QwtScaleMap::transform(xMap, yMap, item->boundingRect()).toRect();
        // The margin leaves room for outline pixels outside the bounding rectangle: x from 100 to
        // 200 becomes 95 to 205.
        return QRegion(r.adjusted(-5, -5, 5, 5));
    }

    void drawOverlay(QPainter* painter) const override
    {
        const QwtPlot* plot = qobject_cast<const QwtPlot*>(m_editor->parent());
        const QwtPlotShapeItem* item = m_editor->overlayItem();
        if (!plot || !item)
            return;
        painter->setRenderHint(QPainter::Antialiasing, item->testRenderHint(QwtPlotItem::RenderAntialiased));
        item->draw(painter, plot->canvasMap(item->xAxis()), plot->canvasMap(item->yAxis()),
                   plot->canvas()->contentsRect());
    }

private:
    // Not owned; must be non-null and valid whenever the overlay computes its mask or paints.
    T* m_editor;
};
