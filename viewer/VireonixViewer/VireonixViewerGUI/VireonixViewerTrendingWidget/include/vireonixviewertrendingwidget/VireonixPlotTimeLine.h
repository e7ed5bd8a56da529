#pragma once

// The time line under the trend plots.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixPlotTimeLine : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixPlotTimeLine(QWidget* parent);
};
