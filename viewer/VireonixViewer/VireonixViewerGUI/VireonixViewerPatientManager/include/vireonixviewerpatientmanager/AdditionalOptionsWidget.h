#pragma once

// The additional options box of the details pane.

#include <QGroupBox>

class AdditionalOptionsWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit AdditionalOptionsWidget(QWidget* parent);
};
