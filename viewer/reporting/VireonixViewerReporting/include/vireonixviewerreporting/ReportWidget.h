#pragma once

// The report page.

#include <QFrame>

class ReportWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ReportWidget(QWidget* parent);
};
