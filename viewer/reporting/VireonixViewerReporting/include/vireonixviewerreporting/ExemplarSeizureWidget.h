#pragma once

// One exemplar of the report's EEG images section: caption, marker date, type and comment, the
// settings the images were made with, the EEG images and the spectrogram image.

#include <QWidget>

namespace Ui {
class ExemplarSeizureWidget;
}

class ExemplarSeizureWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExemplarSeizureWidget(QWidget* parent);
    ~ExemplarSeizureWidget() override;

    Ui::ExemplarSeizureWidget* form() const { return ui; }

private:
    Ui::ExemplarSeizureWidget* ui;
};
