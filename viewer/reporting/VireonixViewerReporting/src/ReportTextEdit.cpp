/*
 * Text editor that keeps its plain text on focus gain, reports on focus loss whether that text has
 * changed, and inserts pasted or dropped content as plain text.
 */
#include <vireonixviewerreporting/ReportTextEdit.h>

#include <QMimeData>
#include <QTextCursor>

ReportTextEdit::ReportTextEdit(QWidget* parent) : QTextEdit(parent)
{
}

void ReportTextEdit::focusInEvent(QFocusEvent* event)
{
    textOnFocusIn = toPlainText();
    QTextEdit::focusInEvent(event);
}

void ReportTextEdit::focusOutEvent(QFocusEvent* event)
{
    const bool changed = textOnFocusIn != toPlainText();
    emit sig_editingFinished(changed);
    QTextEdit::focusOutEvent(event);
}

void ReportTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        textCursor().insertText(source->text());
}
