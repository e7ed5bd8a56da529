#pragma once

// The details pane of the selected patient.

#include <QWidget>

class PatientDetailsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PatientDetailsWidget(QWidget* parent = nullptr);
};
