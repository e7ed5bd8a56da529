#pragma once

// The trend view's background-frequency plot.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixFreqtrendPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixFreqtrendPlot(QWidget* parent);
    bool loadResultsForSelection(boost::posix_time::ptime, boost::posix_time::ptime) override { return true; }
};
