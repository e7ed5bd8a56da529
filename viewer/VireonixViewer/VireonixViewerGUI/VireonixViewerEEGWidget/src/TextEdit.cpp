/*
 * Text editor that completes the word under the cursor from a popup, pastes plain text and reports
 * on losing focus whether its content changed. keyPressEvent() sets the completer's prefix and
 * opens the popup; the chosen entry returns through insertCompletion(), which adds the part not
 * yet typed.
 */
#include <vireonixviewereegwidget/TextEdit.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

TextEdit::TextEdit(QWidget* parent) : QTextEdit(parent) {}

TextEdit::~TextEdit() = default;

void TextEdit::setCompleter(QCompleter* completer)
{
    if (m_completer)
        QObject::disconnect(m_completer, nullptr, this, nullptr);
    m_completer = completer;
    if (!m_completer)
        return;
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    QObject::connect(m_completer, SIGNAL(activated(QString)), this, SLOT(insertCompletion(QString)));
}

void TextEdit::insertCompletion(const QString& completion)
{
    // A completer may serve several editors; widget() names the one it currently works for.
    if (!m_completer || m_completer->widget() != this)
        return;
    const int extra = completion.length() - m_completer->completionPrefix().length();
    QTextCursor cursor = textCursor();
    // Stepping left first keeps the cursor inside the typed word; from its end, EndOfWord could
    // run on to the next word.
    cursor.movePosition(QTextCursor::Left);
    cursor.movePosition(QTextCursor::EndOfWord);
    // For prefix "sei" and completion "seizure", extra is 4 and "zure" is inserted. The check
    // matters because right() with a negative count returns the whole string.
    if (extra > 0)
        cursor.insertText(completion.right(extra));
    setTextCursor(cursor);
}

QString TextEdit::textUnderCursor() const
{
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    return cursor.selectedText();
}

void TextEdit::focusInEvent(QFocusEvent* event)
{
    if (m_completer)
        m_completer->setWidget(this);
    m_textAtFocusIn = toPlainText();
    QTextEdit::focusInEvent(event);
}

void TextEdit::focusOutEvent(QFocusEvent* event)
{
    emit sig_editingFinished(m_textAtFocusIn != toPlainText());
    QTextEdit::focusOutEvent(event);
}

void TextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source)
        insertPlainText(source->text());
}

void TextEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_completer && m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // These keys belong to the open popup, so they are left unhandled for the completer.
            event->ignore();
            return;
        default:
            break;
        }
    }
    const bool isShortcut = (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_E;
    if (!m_completer || !isShortcut)
        QTextEdit::keyPressEvent(event);

    const bool ctrlOrShift = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (!m_completer || (ctrlOrShift && event->text().isEmpty()))
        return;

    static const QString endOfWord = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-=");
    const bool otherModifier = event->modifiers() != Qt::NoModifier && !ctrlOrShift;
    const QString prefix = textUnderCursor();
    // Ctrl+E skips this test and can therefore open the popup on an empty prefix.
    if (!isShortcut
        && (otherModifier || event->text().isEmpty() || prefix.isEmpty()
            || endOfWord.contains(event->text().right(1)))) {
        m_completer->popup()->hide();
        return;
    }
    // The selection moves to the first row just when the prefix changes.
    if (prefix != m_completer->completionPrefix()) {
        m_completer->setCompletionPrefix(prefix);
        m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    }
    QRect rect = cursorRect();
    rect.setWidth(m_completer->popup()->sizeHintForColumn(0)
                  + m_completer->popup()->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
}
