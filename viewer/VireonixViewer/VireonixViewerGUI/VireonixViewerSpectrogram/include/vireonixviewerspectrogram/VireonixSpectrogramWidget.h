#pragma once

// The spectrogram view of the review page.

#include <QWidget>

class VireonixSpectrogramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixSpectrogramWidget(QWidget* parent);
};
