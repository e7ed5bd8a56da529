#pragma once

// The trend view's aEEG plot: the band between the stored lower and upper margins of every aEEG
// interval, drawn as one curve on a semi-logarithmic microvolt axis (linear to 10 uV, 10*log10
// above, up to 400 uV). The curve draws straight from the result reader's buffer; where no EEG
// was recorded it leaves a gap.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>

#include <utility>
#include <vector>

class QwtScaleDiv;

// A curve drawn in runs of samples, unconnected: the samples outside every run are not drawn.
class AEEGCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                    int from, int to) const override;

    // Runs [first, last] of sample indices; drawn whole when everySample is set.
    std::vector<std::pair<int, int>> runs;
    bool everySample = true;
};

class ScaleDrawAEEGY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

class VireonixAEEGPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixAEEGPlot(QWidget* parent);
    ~VireonixAEEGPlot() override;

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher) override;
    bool resetPlot() override;
    bool initializeYAxis() override;
    bool loadResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end) override;

    AEEGCurve* aeegCurve = nullptr;
    QwtScaleDiv* scaleDivY = nullptr;
    double* timeValues = nullptr;
    bool isFirstInit = true;

private:
    AEEGCurve* createCurve();
    void removeCurve();
};
