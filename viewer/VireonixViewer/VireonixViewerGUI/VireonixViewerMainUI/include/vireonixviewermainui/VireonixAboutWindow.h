#pragma once

// The about window: a frameless pop-up with the product's name, version and build, the
// manufacturer block and the regulatory symbols. Closing it only hides it.

#include <QDialog>

#include "ui_VireonixAboutWindow.h"

class VireonixAboutWindow : public QDialog, public Ui::AboutVireonix
{
    Q_OBJECT

public:
    explicit VireonixAboutWindow(QWidget* parent);
    ~VireonixAboutWindow() override;

public slots:
    void slot_exit();

protected:
    void closeEvent(QCloseEvent* event) override;
};
