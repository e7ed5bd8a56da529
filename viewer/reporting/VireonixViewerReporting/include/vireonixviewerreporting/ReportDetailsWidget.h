#pragma once

// The report's details block.

#include <QWidget>

class ReportDetailsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportDetailsWidget(QWidget* parent);
};
