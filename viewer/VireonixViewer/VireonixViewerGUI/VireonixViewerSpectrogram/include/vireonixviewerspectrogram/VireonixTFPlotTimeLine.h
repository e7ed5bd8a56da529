#pragma once

// The spectrogram's time line.

#include <vireonixviewerspectrogram/VireonixTFPlotBase.h>

class VireonixTFPlotTimeLine : public VireonixTFPlotBase
{
    Q_OBJECT

public:
    explicit VireonixTFPlotTimeLine(QWidget* parent);
};
