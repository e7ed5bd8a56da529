#pragma once

// Common base of the spectrogram plots and their time line.

#include <qwt_plot.h>

class VireonixTFPlotBase : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixTFPlotBase(QWidget* parent);
};
