/*
 * Closes the message boxes and file dialogs of code under test without a user and keeps what they
 * showed. A timer started in the constructor calls poll(), which goes through the visible
 * top-level widgets, records each new dialog and then answers it. A modal exec() runs its own
 * event loop, so the timer still fires while the code under test waits there. The object must
 * therefore exist before the call that opens the dialog.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <string>

namespace vx::test {

// What a message box showed.
struct SeenBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool hasDefaultButton = false;
    // Kept for comparing addresses; the record does not own the widget, which may be gone later.
    QWidget* parent = nullptr;

    std::string describe() const
    {
        // A warning titled "Plugin" with the text "stopped" gives "[2] Plugin / stopped". Title
        // and text go into one arg() call, so a "%3" inside the title is not taken for a place
        // marker.
        return QStringLiteral("[%1] %2 / %3").arg(int(icon)).arg(title, text).toStdString();
    }
};

// Answers the message boxes and file dialogs that code under test shows, while the object
// lives: each box is recorded and answered with `answer` (or its only button); each file
// dialog gets the next of `fileAnswers` (an empty text or none left: cancelled).
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    QList<SeenBox> boxes;
    QStringList fileAnswers;
    // Counts cancelled dialogs too, which tells "cancelled" from "never asked".
    int fileDialogs = 0;
    QString lastFileDialogCaption;
    QString lastFileDialogFolder;
    QStringList lastFileDialogFilters;

    bool empty() const { return boxes.isEmpty(); }
    // Needs at least one recorded box.
    const SeenBox& last() const { return boxes.last(); }
    std::string describeAll() const
    {
        std::string out;
        for (const SeenBox& b : boxes)
            out += b.describe() + "\n";
        return out;
    }

private:
    void poll()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget* widget : widgets) {
            if (!widget->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                if (m_handled.contains(box))
                    continue;
                // Marked before the answer, so a later tick does not record the box again while it
                // is still visible.
                m_handled.append(box);
                // Read before the click: the answer lets the waiting code go on, and that may
                // destroy the box.
                SeenBox seen;
                seen.icon = box->icon();
                seen.title = box->windowTitle();
                seen.text = box->text();
                seen.buttons = box->standardButtons();
                seen.hasDefaultButton = box->defaultButton() != nullptr;
                seen.parent = box->parentWidget();
                boxes.append(seen);
                // Null when the box lacks this button. With Yes as the answer, a box with just Ok
                // gets Ok clicked, while one with Ok and Cancel is rejected.
                QAbstractButton* button = box->button(m_answer);
                if (!button && box->buttons().size() == 1)
                    button = box->buttons().first();
                if (button)
                    button->click();
                else
                    box->reject();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                if (m_handled.contains(dialog))
                    continue;
                m_handled.append(dialog);
                ++fileDialogs;
                lastFileDialogCaption = dialog->windowTitle();
                lastFileDialogFolder = dialog->directory().absolutePath();
                lastFileDialogFilters = dialog->nameFilters();
                const QString file = fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
                if (file.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->selectFile(file);
                    // accept() is protected in QFileDialog, hence the call by name; the direct
                    // connection runs it before poll() goes on.
                    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                }
            }
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    // A QPointer turns null when its widget is deleted, so a new dialog at the same address is not
    // mistaken for a handled one.
    QList<QPointer<QWidget>> m_handled;
};

} // namespace vx::test
