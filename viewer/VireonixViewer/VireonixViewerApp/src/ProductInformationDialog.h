#pragma once

// The disclaimer shown before the main window: accepting gives 1, anything else 0.

#include <QDialog>

#include "ui_ProductInformationDialog.h"

class ProductInformationDialog : public QDialog, public Ui::productInformation
{
    Q_OBJECT

public:
    ProductInformationDialog();
    ~ProductInformationDialog() override;

private slots:
    void slot_declineBtnPressed();
    void slot_acceptBtnPressed();
};
