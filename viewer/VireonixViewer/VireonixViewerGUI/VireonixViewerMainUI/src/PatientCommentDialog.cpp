/*
 * Frameless dialog for editing a patient's comment, which goes in through the constructor and is
 * read back with getComment. The dialog filters the events of the text editor and both buttons, so
 * Ctrl+Enter accepts it whichever of them has the focus.
 */
#include <vireonixviewermainui/PatientCommentDialog.h>

#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextCursor>

PatientCommentDialog::PatientCommentDialog(const QString& comment, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    setupUi(this);
    commentTextEdit->setPlainText(comment);
    // setPlainText leaves the cursor at the start, and this lets the user type on after the
    // existing text.
    commentTextEdit->moveCursor(QTextCursor::End);
    commentTextEdit->installEventFilter(this);

    if (QPushButton* save = buttonBox->button(QDialogButtonBox::Save)) {
        save->setToolTip(tr("Save comment (Ctrl+Enter)"));
        save->installEventFilter(this);
    } else {
        qCritical() << "PatientCommentDialog::PatientCommentDialog: Could not access save button";
    }
    if (QPushButton* cancel = buttonBox->button(QDialogButtonBox::Cancel)) {
        cancel->setToolTip(tr("Cancel (Esc)"));
        cancel->installEventFilter(this);
    } else {
        qCritical() << "PatientCommentDialog::PatientCommentDialog: Could not access cancel button";
    }
}

QString PatientCommentDialog::getComment() const
{
    return commentTextEdit->toPlainText();
}

bool PatientCommentDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Key_Enter is the keypad's key and arrives with the keypad modifier set, so Ctrl is
        // tested as a bit and not by equality.
        if ((key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
