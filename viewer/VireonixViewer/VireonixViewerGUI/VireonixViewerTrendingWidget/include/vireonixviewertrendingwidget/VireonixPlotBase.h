#pragma once

// Common base of the trend plots and their time line.

#include <qwt_plot.h>

class VireonixPlotBase : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixPlotBase(QWidget* parent);
};
