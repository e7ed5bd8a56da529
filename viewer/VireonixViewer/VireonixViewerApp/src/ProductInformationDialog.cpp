/*
 * Builds the accept-or-decline disclaimer dialog from its generated form. The standard Ok and
 * Cancel buttons get new labels and slots that store a result and then hide the dialog, which ends
 * a running exec().
 */
#include "ProductInformationDialog.h"

#include <platform/Folders.h>

#include <QPushButton>
#include <QResource>

ProductInformationDialog::ProductInformationDialog() : QDialog(nullptr)
{
    // The run-time resources are optional; a missing file changes nothing.
    QResource::registerResource(vx::programFolder() + QStringLiteral("/VireonixGUI.rcc"));
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/VireonixViewerIcon.png")));
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return;
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) {
        ok->setText(tr("Accept"));
        connect(ok, &QPushButton::clicked, this, &ProductInformationDialog::slot_acceptBtnPressed);
    }
    if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) {
        cancel->setText(tr("Decline"));
        cancel->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &ProductInformationDialog::slot_declineBtnPressed);
    }
}

ProductInformationDialog::~ProductInformationDialog() = default;

void ProductInformationDialog::slot_acceptBtnPressed()
{
    // The result is stored before hiding, because hide() ends exec(), which then returns result():
    // 1 here, 0 after a decline.
    setResult(1);
    hide();
}

void ProductInformationDialog::slot_declineBtnPressed()
{
    setResult(0);
    hide();
}
