#pragma once

// The report's nocturnal-sleep section.

#include <QWidget>

class NocturnalSleepWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NocturnalSleepWidget(QWidget* parent);
};
