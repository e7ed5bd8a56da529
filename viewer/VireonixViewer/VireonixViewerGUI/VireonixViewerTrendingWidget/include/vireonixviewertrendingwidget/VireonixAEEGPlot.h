#pragma once

// The trend view's aEEG plot.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixAEEGPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixAEEGPlot(QWidget* parent);
    bool loadResultsForSelection(boost::posix_time::ptime, boost::posix_time::ptime) override { return true; }
};
