#pragma once

#include "ui_displayCalibrationDialog.h"

#include <QDialog>

// The display calibration: the user measures the square on the screen with a ruler, in
// centimetres or inches, and the pixels per centimetre and per inch of both axes are stored in
// the machine-wide "ScreenCalibration" file, from which the EEG page draws at paper scale.
class DisplayCalibration : public QDialog, public Ui::displayCalibrationDialog
{
    Q_OBJECT

public:
    explicit DisplayCalibration(QWidget* parent);
    ~DisplayCalibration() override;

    // Connections, then the stored calibration shown. False after a logged failure (a stored
    // value that is not a number among them).
    bool init();

    bool isMetricSystem = true;

signals:
    void sig_sendError();
    void sig_updateScrenCalibration();

private slots:
    void slot_metricSystemRadioBtnClicked(bool state);
    void slot_imperialSystemRadioBtnClicked(bool state);
    void slot_applyBtnPressed();
    void slot_cancelBtnPressed();

private:
    // The measured square: the rectangle's size less 40 pixels.
    int squareHeight() const;
    int squareWidth() const;
    void setUnitLabels();
    void switchUnit(bool toMetric, const char* slotName);
};
