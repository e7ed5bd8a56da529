#pragma once

// The report's seizure-periodicity charts.

#include <QWidget>

class SeizurePeriodicityWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizurePeriodicityWidget(QWidget* parent);
};
