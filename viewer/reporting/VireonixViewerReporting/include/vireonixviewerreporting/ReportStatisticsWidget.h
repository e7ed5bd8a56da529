#pragma once

// The report's recording summary table.

#include <QWidget>

class ReportStatisticsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportStatisticsWidget(QWidget* parent);
};
