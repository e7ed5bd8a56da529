#pragma once

// The message boxes of the reporting pages, behind one small interface so that a caller (a
// test) can answer them; the default shows real boxes.

#include <QMessageBox>
#include <QString>

class QWidget;

class ReportPrompts
{
public:
    virtual ~ReportPrompts() = default;
    virtual QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // The boxes every page uses unless told otherwise.
    static ReportPrompts& messageBoxes();
};
