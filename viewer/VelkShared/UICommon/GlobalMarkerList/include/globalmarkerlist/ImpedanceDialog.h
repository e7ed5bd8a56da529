#pragma once

// A small modal, read-only dialog with one impedance measurement of the recording: electrode
// and value per row and the time it was taken.

#include <viewerrecords/ViewerParams.h>

#include <QDialog>

#include <memory>

namespace Ui {
class impadanceDialog;
}

class ImpedanceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImpedanceDialog(QWidget* parent = nullptr);
    ~ImpedanceDialog() override;

    // Fills the dialog; false on any failure (logged).
    bool init(s_impedanceMeasurement measurement);

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_rejected();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::impadanceDialog> ui;
};
