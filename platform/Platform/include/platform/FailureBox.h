#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vx {

// Every modal box on a failure path goes through these functions. Unattended programs and
// tests switch them to logging: the text is logged at the box's level and the default
// answer is taken.
enum class FailureBoxMode { Dialog, Log };
enum class FailureLevel { Information, Warning, Critical };

void setFailureBoxMode(FailureBoxMode mode);
FailureBoxMode failureBoxMode();

void showFailureBox(FailureLevel level, const QString& title, const QString& text,
                    QWidget* parent = nullptr);

// A yes/no question; in log mode (or without a widget application) answers `unattendedAnswer`.
bool askYesNo(const QString& title, const QString& text, bool unattendedAnswer,
              QWidget* parent = nullptr);

// Tests answer the boxes: while a hook is set, every box and question goes to it (question
// true for askYesNo) and askYesNo returns its answer. An empty function removes the hook.
using FailureBoxHook = std::function<bool(FailureLevel level, const QString& title, const QString& text, bool question)>;
void setFailureBoxHook(FailureBoxHook hook);

} // namespace vx
