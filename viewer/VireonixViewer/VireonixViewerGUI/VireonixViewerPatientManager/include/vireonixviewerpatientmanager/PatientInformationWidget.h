#pragma once

// The patient information box of the details pane.

#include <QGroupBox>

class PatientInformationWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit PatientInformationWidget(QWidget* parent);
};
