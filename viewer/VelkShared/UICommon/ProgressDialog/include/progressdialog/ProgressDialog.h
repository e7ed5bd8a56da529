#pragma once

#include <QProgressDialog>

class QKeyEvent;

// The progress dialog of the viewer and the database tool: Escape does nothing, so a long
// operation cannot be dismissed from the keyboard. A null or empty cancel text means no cancel button.
class ProgressDialog : public QProgressDialog
{
public:
    ProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum, int maximum,
                   QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
