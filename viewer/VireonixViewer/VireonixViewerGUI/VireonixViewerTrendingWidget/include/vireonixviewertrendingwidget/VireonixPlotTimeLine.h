#pragma once

// The strip under the trend plots with their common time scale (weekday, date, hour and minute),
// drawn inside its canvas and aligned to the second with the plots above. Loads no results.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class QwtPlotScaleItem;

class VireonixPlotTimeLine : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixPlotTimeLine(QWidget* parent);

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher) override;
    bool initializeYAxis() override;
    bool initializeXAxis() override;
    bool loadResultsForSelection(boost::posix_time::ptime, boost::posix_time::ptime) override { return true; }

    TimeScaleDraw* scaleDrawBottom = nullptr;
    TimeScaleDraw* scaleDrawTop = nullptr;
    TimeScaleDraw* scaleDrawItem = nullptr;
    QwtPlotScaleItem* timeScaleItem = nullptr;
};
