#pragma once

// A combo box that reports the end of an edit: leaving it (not for its own pop-up list), or
// Escape, Return or Enter.

#include <QComboBox>

class FocusComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit FocusComboBox(QWidget* parent = nullptr);

signals:
    void sig_editingFinished();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
