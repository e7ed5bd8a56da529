/*
 * A text editor that pastes and drops as plain text and reports, when focus leaves, whether its
 * text differs from the copy taken when focus arrived.
 */
#include <vireonixviewerpatientmanager/CommentTextEdit.h>

#include <QMimeData>

CommentTextEdit::CommentTextEdit(QWidget* parent) : QTextEdit(parent)
{
}

void CommentTextEdit::focusInEvent(QFocusEvent* event)
{
    textAtFocusIn = toPlainText();
    QTextEdit::focusInEvent(event);
}

void CommentTextEdit::focusOutEvent(QFocusEvent* event)
{
    const bool changed = textAtFocusIn != toPlainText();
    emit sig_editingFinished(changed);
    QTextEdit::focusOutEvent(event);
}

void CommentTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source)
        insertPlainText(source->text());
}
