#pragma once

// Holder of the three seizure-type check boxes.

#include <QWidget>

class SeizureTypePatientInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizureTypePatientInfoWidget(QWidget* parent);
};
