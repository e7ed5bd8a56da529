/*
 * Combo box that emits sig_editingFinished when it loses focus with its popup closed, or on
 * Escape, Return or Enter.
 */
#include <vireonixviewerpatientmanager/FocusComboBox.h>

#include <QAbstractItemView>
#include <QKeyEvent>

FocusComboBox::FocusComboBox(QWidget* parent) : QComboBox(parent)
{
}

void FocusComboBox::focusOutEvent(QFocusEvent* event)
{
    // An opening popup takes the focus away, which does not end the edit.
    if (view() && view()->isVisible())
        return;
    emit sig_editingFinished();
    QComboBox::focusOutEvent(event);
}

void FocusComboBox::keyPressEvent(QKeyEvent* event)
{
    QComboBox::keyPressEvent(event);
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
        emit sig_editingFinished();
}
