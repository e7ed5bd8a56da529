#pragma once

// The report's patient block.

#include <QWidget>

class ReportPatientInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPatientInfoWidget(QWidget* parent);
};
