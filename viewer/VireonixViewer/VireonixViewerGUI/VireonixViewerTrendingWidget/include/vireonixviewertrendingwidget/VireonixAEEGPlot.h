#pragma once

// The trend view's aEEG plot: the band between the stored lower and upper margins of every aEEG
// interval, drawn as one curve on a semi-logarithmic microvolt axis (linear to 10 uV, 10*log10
// above, up to 400 uV). The curve draws straight from the result reader's buffer.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <qwt_scale_draw.h>

class QwtPlotCurve;
class QwtScaleDiv;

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

    QwtPlotCurve* aeegCurve = nullptr;
    QwtScaleDiv* scaleDivY = nullptr;
    double* timeValues = nullptr;
    bool isFirstInit = true;

private:
    QwtPlotCurve* createCurve();
    void removeCurve();
};
