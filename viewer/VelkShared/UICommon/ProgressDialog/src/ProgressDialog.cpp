/*
 * Shows progress with a cancel button only when it has a text, and filters key presses before
 * QDialog sees them.
 */
#include "progressdialog/ProgressDialog.h"

#include <QKeyEvent>

ProgressDialog::ProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum, int maximum,
                               QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags)
{
    // An empty text does not remove the button by itself.
    if (cancelButtonText.isEmpty())
        setCancelButton(nullptr);
}

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog answers Escape with reject(), so the key stops here.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}
