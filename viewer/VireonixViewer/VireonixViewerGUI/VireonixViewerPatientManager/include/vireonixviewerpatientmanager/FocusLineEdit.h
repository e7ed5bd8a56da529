#pragma once

// A line edit that reports the end of an edit: Return or Enter, or leaving the field (once
// after a Return).

#include <QLineEdit>

class FocusLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FocusLineEdit(QWidget* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sig_editingFinished();

private:
    bool confirmed = false;
};
