#pragma once

// Measuring on the EEG page: dragging with the left button over the canvas draws an orange
// rectangle covering whole channel rows, and a small box shows its duration, the frequency of
// that period and the peak-to-peak amplitude of every covered channel.

#include <vireonixviewereegwidget/Overlay.h>

#include <viewerrecords/ViewerParams.h>

#include <QList>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class QMessageBox;
class QwtPlot;
class QwtPlotShapeItem;

class PlotMeasureOverlay : public QObject
{
    Q_OBJECT

public:
    explicit PlotMeasureOverlay(QwtPlot* parent);
    ~PlotMeasureOverlay() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    virtual void setActive(bool on);
    bool isActive() const { return m_active; }
    void setMeasuringAllowed(bool allowed);
    void setChannelSetup(const s_channelSetup& setup) { channelSetup = setup; }
    void clearChannelData();
    void addChannelData(const QString& label, const double* x, const double* y, int count, double scale);

    const QwtPlotShapeItem* overlayItem() const { return shapeItem; }
    QMessageBox* resultBoxWidget() const { return resultBox; }
    QRect measureRectangle() const { return measureRect; }
    QRectF measurePlotRectangle() const { return measurePlotRect; }
    QStringList coveredChannelLabels() const { return coveredLabels; }

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void resetOverlay();
    void updateOverlay();

private:
    QwtPlot* plot() const;
    int edgeAt(const QPoint& p) const;
    void updateMeasureRect();
    void updateResultText(bool sizing);
    QStringList peakToPeakAmplitudes() const;
    void refreshShape();

    bool m_active = false;
    bool measuringAllowed = true;
    Overlay<PlotMeasureOverlay>* overlayWidget = nullptr;
    QPoint pressPoint;
    QRect measureRect;
    QRectF measurePlotRect;
    s_channelSetup channelSetup;
    int dragMode = 0;
    QwtPlotShapeItem* shapeItem = nullptr;
    QMessageBox* resultBox = nullptr;
    QStringList coveredLabels;
    // The page's arrays are read in place (they stay put until the plot hands in the next page).
    struct ChannelData
    {
        QString label;
        const double* x = nullptr;
        const double* y = nullptr;
        int count = 0;
        double scale = 1.0;
    };
    QVector<ChannelData> channelData;
};
