#pragma once

// The busy dialog shown while a marker's EEG and spectrogram pictures are drawn for the report.
// Escape asks for the generation to be cancelled and leaves the dialog open; every other key is
// swallowed.

#include <QProgressDialog>

class ImageSeriesProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    ImageSeriesProgressDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void sig_dialogCancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
