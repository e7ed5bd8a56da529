/*
 * Progress dialog that answers Escape with sig_dialogCancelled and forwards no key press from its
 * handler to QProgressDialog.
 */
#include <vireonixviewermainui/ImageSeriesProgressDialog.h>

#include <QKeyEvent>

ImageSeriesProgressDialog::ImageSeriesProgressDialog(QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(parent, flags)
{
}

void ImageSeriesProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit sig_dialogCancelled();
}
