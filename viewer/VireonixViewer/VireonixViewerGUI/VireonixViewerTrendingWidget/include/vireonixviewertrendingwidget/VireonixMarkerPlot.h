#pragma once

// The trend view's marker plot.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixMarkerPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixMarkerPlot(QWidget* parent);
};
