#pragma once

#include <QProgressDialog>

class QKeyEvent;

// A progress dialog on which Escape does nothing, behind which the tool runs its long operations.
class ProgressDialog : public QProgressDialog
{
public:
    ProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum, int maximum,
                   QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
