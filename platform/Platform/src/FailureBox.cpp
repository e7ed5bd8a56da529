#include <platform/FailureBox.h>

#include <QApplication>
#include <QAtomicInt>
#include <QMessageBox>
#include <QDebug>
#include <QtGlobal>

namespace vx {

namespace {
QAtomicInt g_mode{static_cast<int>(FailureBoxMode::Dialog)};
FailureBoxHook g_hook;

bool dialogsPossible()
{
    return failureBoxMode() == FailureBoxMode::Dialog && qobject_cast<QApplication*>(QCoreApplication::instance());
}

void logBox(FailureLevel level, const QString& title, const QString& text)
{
    switch (level) {
    case FailureLevel::Information:
        qInfo().noquote() << title + QStringLiteral(": ") + text;
        break;
    case FailureLevel::Warning:
        qWarning().noquote() << title + QStringLiteral(": ") + text;
        break;
    case FailureLevel::Critical:
        qCritical().noquote() << title + QStringLiteral(": ") + text;
        break;
    }
}
} // namespace

void setFailureBoxMode(FailureBoxMode mode) { g_mode.storeRelease(static_cast<int>(mode)); }

FailureBoxMode failureBoxMode() { return static_cast<FailureBoxMode>(g_mode.loadAcquire()); }

void setFailureBoxHook(FailureBoxHook hook) { g_hook = std::move(hook); }

void showFailureBox(FailureLevel level, const QString& title, const QString& text, QWidget* parent)
{
    if (g_hook) {
        logBox(level, title, text);
        g_hook(level, title, text, false);
        return;
    }
    if (!dialogsPossible()) {
        logBox(level, title, text);
        return;
    }
    switch (level) {
    case FailureLevel::Information:
        QMessageBox::information(parent, title, text);
        break;
    case FailureLevel::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case FailureLevel::Critical:
        QMessageBox::critical(parent, title, text);
        break;
    }
}

bool askYesNo(const QString& title, const QString& text, bool unattendedAnswer, QWidget* parent)
{
    if (g_hook)
        return g_hook(FailureLevel::Warning, title, text, true);
    if (!dialogsPossible()) {
        qInfo().noquote() << title + QStringLiteral(": ") + text
                + (unattendedAnswer ? QStringLiteral(" [yes, unattended]") : QStringLiteral(" [no, unattended]"));
        return unattendedAnswer;
    }
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace vx
