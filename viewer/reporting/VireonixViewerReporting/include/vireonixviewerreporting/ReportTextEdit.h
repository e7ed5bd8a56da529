#pragma once

// The editor of one of the report's four clinical texts: tells at focus-out whether its plain
// text changed since focus-in, and takes pasted or dropped data as plain text only.

#include <QTextEdit>

class ReportTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit ReportTextEdit(QWidget* parent);

signals:
    void sig_editingFinished(bool changed);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString textOnFocusIn;
};
