#pragma once

// The trend view's hypnogram: the stored sleep stages of 30-second epochs as step curves (one per
// run of staged epochs), a bar along the top for every sleep bout, and triangles with labels at
// the onsets and offsets of nocturnal sleeps; a notice while the implant position is not set.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <markerrecords/MarkerRecords.h>

#include <QColor>
#include <QVector>

#include <qwt_scale_draw.h>

class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotTextLabel;
class QwtScaleDiv;
class QwtSymbol;

class ScaleDrawHypnogramY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

class VireonixHypnogram : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixHypnogram(QWidget* parent);
    ~VireonixHypnogram() override;

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher) override;
    bool resetPlot() override;
    bool initializeYAxis() override;
    bool loadResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end) override;

    bool addHypnogramCurves(boost::posix_time::ptime begin);
    bool addSleepMarkerItem(const s_MarkerResult& marker);
    bool addNocturnalOnAndOffsetItem(boost::posix_time::ptime time, const QString& text, Qt::Alignment alignment);
    bool updateInfoOverlayColoring();

    // y of a stored stage code; -1 for missing data (codes outside -1 to 4 included).
    static double stageY(double code);

    QwtScaleDiv* scaleDivY = nullptr;
    QList<QwtPlotCurve*> hypnogramCurves;
    QList<QVector<double>> curveXValues;
    QList<QVector<double>> curveYValues;
    QList<QwtPlotShapeItem*> sleepMarkerItems;
    QList<QwtSymbol*> nocturnalSymbols;
    QList<QwtPlotMarker*> nocturnalMarkers;
    QwtPlotTextLabel* implantPositionLabel = nullptr;
    QColor nocturnalSleepColor;
    bool isFirstInit = true;
    bool isFirstLoad = true;

protected slots:
    void slot_updateResults();

private:
    void clearItems();
};
