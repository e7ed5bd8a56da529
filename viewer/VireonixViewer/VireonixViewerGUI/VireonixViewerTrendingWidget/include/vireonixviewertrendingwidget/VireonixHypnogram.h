#pragma once

// The trend view's hypnogram.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixHypnogram : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixHypnogram(QWidget* parent);
    bool loadResultsForSelection(boost::posix_time::ptime, boost::posix_time::ptime) override { return true; }
};
