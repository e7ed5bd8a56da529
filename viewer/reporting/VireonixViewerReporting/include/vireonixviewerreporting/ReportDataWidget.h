#pragma once

// The report page's data area.

#include <QWidget>

class ReportDataWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportDataWidget(QWidget* parent);
};
