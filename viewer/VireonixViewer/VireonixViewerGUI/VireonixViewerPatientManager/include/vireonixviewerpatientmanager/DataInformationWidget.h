#pragma once

// The data information box of the details pane.

#include <QGroupBox>

class DataInformationWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit DataInformationWidget(QWidget* parent);
};
