#pragma once

// The report's sleep-stage box plot.

#include <QWidget>

class SleepStageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SleepStageWidget(QWidget* parent);
};
