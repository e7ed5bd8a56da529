#pragma once

// The report page's editing area.

#include <QWidget>

class ReportEditWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportEditWidget(QWidget* parent);
};
