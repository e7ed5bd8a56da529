/*
 * Line edit that filters its own events to emit sig_editingFinished on Return or Enter, or on a
 * focus loss with no such key before it.
 */
#include <vireonixviewerpatientmanager/FocusLineEdit.h>

#include <QEvent>
#include <QKeyEvent>

FocusLineEdit::FocusLineEdit(QWidget* parent) : QLineEdit(parent)
{
    installEventFilter(this);
}

bool FocusLineEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Stops the focus loss that follows from emitting again; FocusOut clears the flag.
                confirmed = true;
                emit sig_editingFinished();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            if (!confirmed)
                emit sig_editingFinished();
            confirmed = false;
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
