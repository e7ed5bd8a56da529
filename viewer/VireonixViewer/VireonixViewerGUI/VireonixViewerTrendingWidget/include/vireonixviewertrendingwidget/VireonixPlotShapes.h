#pragma once

// The trend plots' building blocks: the selection window shape and the editor that drags it,
// the panner and magnifier that move and zoom within bounds to fixed levels, the two time scale
// draws and the translucent cursor box (the spectrogram's too).

#include <vireonixviewereegwidget/Overlay.h>
#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPointF>
#include <QSize>
#include <QWidget>

#include <qwt_date_scale_draw.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_shapeitem.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>

class QwtPlot;
class QwtPlotItem;

// The global time plot's selection window: always the rectangle (left, 0) of size (width, 2).
class EditorShapeItem : public QwtPlotShapeItem
{
public:
    EditorShapeItem() : QwtPlotShapeItem(QString()) {}
    void rebuild();

    double left = 0.0;
    double axisOffset = 0.0;
    double width = 0.0;
};

// Drags a shape item of its plot horizontally within [minX, maxX]; the plot's parent owns it.
class Editor : public QObject
{
    Q_OBJECT

public:
    explicit Editor(QwtPlot* plot);
    ~Editor() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    QwtPlot* plot() const;
    const QwtPlotShapeItem* overlayItem() const { return editedItem; }

    bool beginDrag(const QPoint& pos);
    bool dragTo(const QPoint& pos);
    void endDrag();
    QwtPlotShapeItem* shapeItemAt(const QPoint& pos) const;
    void setShapeVisible(QwtPlotShapeItem* item, bool on);

    QPointer<Overlay<Editor>> overlay;
    QwtPlotShapeItem* editedItem = nullptr;
    QPointF currentPos;
    double minX = 0.0;
    double maxX = 0.0;
    bool isDragging = false;
    bool hasMoved = false;
    QList<QwtPlotItem*> nonEditableItems;

signals:
    void sig_updateSelection(double scaleBegin, double scaleEnd);
};

// Moves the bottom axis only through panBy, within [minX, maxX].
class VireonixPlotPanner : public QwtPlotPanner
{
    Q_OBJECT

public:
    explicit VireonixPlotPanner(QWidget* canvas) : QwtPlotPanner(canvas) {}
    void panBy(double dx, int zoomIndex);

    double minX = 0.0;
    double maxX = 0.0;
    std::map<int, double> zoomLevels;
};

// Zooms the enabled axes only through zoomToLevel, within [minX, maxX].
class VireonixPlotMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT

public:
    explicit VireonixPlotMagnifier(QWidget* canvas) : QwtPlotMagnifier(canvas) {}
    void zoomToLevel(int zoomIndex, double anchor);

    double minX = 0.0;
    double maxX = 0.0;
    std::map<int, double> zoomLevels;
};

// A date scale draw without labels.
class EmptyTimeDateScaleDraw : public QwtDateScaleDraw
{
public:
    EmptyTimeDateScaleDraw() : QwtDateScaleDraw(Qt::LocalTime) {}
    QwtText label(double) const override { return QwtText(); }
};

// Weekday, date, hour and minute of referenceTime + (x - offsetSeconds), drawn with the EEG time
// scale's label thinning.
class TimeScaleDraw : public VireonixEEGPlotTimeScaleDraw
{
public:
    TimeScaleDraw() = default;
    QwtText label(double value) const override;
    // With labelsInside, a label that would reach beyond the scale's ends is drawn inside them.
    void drawLabel(QPainter* painter, double value) const override;
    void setReferenceTime(const boost::posix_time::ptime& t);

    double offsetSeconds = 0.0;
    bool labelsInside = false;
};

// A translucent box over its host widget; transparent for the mouse. A new box repaints only
// the strips of the old and the new box.
class VireonixPlotCursor : public QWidget
{
public:
    explicit VireonixPlotCursor(QWidget* host);
    void setCursorGeometry(QPoint pos, QSize size);
    // The overlay's pixels that the box covers; empty without a valid size.
    QRect boxRect() const;

    QWidget* hostWidget = nullptr;
    QPoint cursorPos{0, 0};
    QSize cursorSize;
    QColor color{0, 80, 255, 100};

protected:
    void paintEvent(QPaintEvent* event) override;
};
