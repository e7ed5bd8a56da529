#pragma once

// A plain-text comment editor that reports on leaving whether the text changed since it
// gained the focus. Pasted or dropped content arrives as plain text.

#include <QString>
#include <QTextEdit>

class CommentTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit CommentTextEdit(QWidget* parent = nullptr);

signals:
    void sig_editingFinished(bool changed);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString textAtFocusIn;
};
