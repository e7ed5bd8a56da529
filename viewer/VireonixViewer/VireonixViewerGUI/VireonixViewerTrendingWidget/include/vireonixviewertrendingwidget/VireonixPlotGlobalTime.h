#pragma once

// The global-time plot over the whole recording period (review page and data overview).

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

class VireonixPlotGlobalTime : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixPlotGlobalTime(QWidget* parent);
};
