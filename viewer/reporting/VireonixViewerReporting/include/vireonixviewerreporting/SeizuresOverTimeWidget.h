#pragma once

// The report's seizures-over-time plots.

#include <QWidget>

class SeizuresOverTimeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizuresOverTimeWidget(QWidget* parent);
};
