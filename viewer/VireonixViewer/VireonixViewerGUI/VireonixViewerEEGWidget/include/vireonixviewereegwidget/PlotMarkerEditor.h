#pragma once

// Drags a marker's begin or end edge on the EEG plot's canvas with the left mouse button; the
// shape is drawn on an overlay while it moves and the plot learns the changed time at the
// release.

#include <vireonixviewereegwidget/Overlay.h>
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>

#include <QObject>
#include <QPointF>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class QwtPlot;

class PlotMarkerEditor : public QObject
{
    Q_OBJECT

public:
    explicit PlotMarkerEditor(QwtPlot* parent);
    ~PlotMarkerEditor() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    virtual void setEditorEnabled(bool on);
    bool isEditorEnabled() const { return m_enabled; }

    // The shape item under a canvas position (within 3 pixels of its left or right edge).
    static QwtPlotShapeItem* itemAt(const QObject* editor, const QPoint& pos);

    const QwtPlotShapeItem* overlayItem() const { return editedItem; }

    boost::posix_time::ptime lowerTimeLimit{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime upperTimeLimit{boost::posix_time::not_a_date_time};

signals:
    void sig_updateMarkerBeginTime(PlotMarkerShapeItem* item);
    void sig_updateMarkerEndTime(PlotMarkerShapeItem* item);
    void sig_terminateApplicationDueCriticalError();
    void sig_markerEdited(bool markerEdited, PlotMarkerShapeItem* item);

private:
    QwtPlot* plot() const;
    void updateCursor(const QPoint& pos, const QMouseEvent* event);
    bool grabItem(const QPointF& pos);
    bool moveEdge(const QPointF& pos);
    void tolerance(const QwtPlotShapeItem* item, const QPointF& pos, QRectF& left, QRectF& right,
                   QPointF& plotPoint) const;

    bool m_enabled = false;
    Overlay<PlotMarkerEditor>* overlayWidget = nullptr;
    QPointF lastPoint;
    bool pressPending = false;
    bool beginGrabbed = false;
    bool endGrabbed = false;
    bool endChanged = false;
    PlotMarkerShapeItem* editedItem = nullptr;
};
