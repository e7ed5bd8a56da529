#pragma once

// The thin time axis under the spectrogram plots: wall-clock labels drawn by a scale item at the
// canvas' top edge; its time window follows the plots.

#include <vireonixviewerspectrogram/VireonixTFPlotBase.h>

#include <vireonixviewertrendingwidget/VireonixPlotShapes.h>

#include <map>

class QwtPlotScaleItem;

// The translucent band the page and the report renderer lay over their plots.
using VireonixTFPlotCursor = VireonixPlotCursor;

class VireonixTFPlotTimeLine : public VireonixTFPlotBase
{
    Q_OBJECT

public:
    explicit VireonixTFPlotTimeLine(QWidget* parent);

    bool init() override;
    void initializeYAxis() override;
    bool initializeXAxis(std::map<int, double> zoomLevels, int zoomIndex);
    // The next initializeXAxis sets the axis up anew.
    void resetXAxis() { xAxisInitialized = false; }
    void setFontSize(int size) { fontSize = size; }

    VireonixTFTimeScaleDraw* bottomDraw = nullptr;
    VireonixTFTimeScaleDraw* topDraw = nullptr;
    VireonixTFTimeScaleDraw* itemDraw = nullptr;
    QwtPlotScaleItem* scaleItem = nullptr;
    bool xAxisInitialized = false;
    int fontSize = 10;
};
