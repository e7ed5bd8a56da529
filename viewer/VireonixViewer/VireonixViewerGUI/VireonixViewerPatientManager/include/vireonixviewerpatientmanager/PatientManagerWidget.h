#pragma once

// The patient manager page.

#include <QFrame>

class PatientManagerWidget : public QFrame
{
    Q_OBJECT

public:
    explicit PatientManagerWidget(QWidget* parent);
};
