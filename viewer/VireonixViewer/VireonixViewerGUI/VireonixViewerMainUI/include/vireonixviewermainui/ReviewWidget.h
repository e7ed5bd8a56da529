#pragma once

// The review page: global time plot, trend or spectrogram view and the EEG page, with the
// marker-list dock of the main window beside it.

#include <QWidget>

class ReviewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReviewWidget(QWidget* parent);
};
