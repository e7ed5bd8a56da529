#pragma once

// The trend view's marker plot.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixMarkerPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixMarkerPlot(QWidget* parent);
    bool loadResultsForSelection(boost::posix_time::ptime, boost::posix_time::ptime) override { return true; }
};
