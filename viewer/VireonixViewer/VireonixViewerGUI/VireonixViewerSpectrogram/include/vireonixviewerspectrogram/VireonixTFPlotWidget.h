#pragma once

// Holder of the spectrogram plots.

#include <QWidget>

class VireonixTFPlotWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixTFPlotWidget(QWidget* parent);
};
