/*
 * Implements the ReportPrompts interface with Qt's modal message box, so code that asks through
 * the interface gets the button the user chose.
 */
#include <vireonixviewerreporting/ReportPrompts.h>

namespace {

class MessageBoxPrompts : public ReportPrompts
{
public:
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    }
};

} // namespace

ReportPrompts& ReportPrompts::messageBoxes()
{
    // Created on the first call and shared by all callers, who must not delete it.
    static MessageBoxPrompts prompts;
    return prompts;
}
