#pragma once

// The trend view's background-frequency plot.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixFreqtrendPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixFreqtrendPlot(QWidget* parent);
};
