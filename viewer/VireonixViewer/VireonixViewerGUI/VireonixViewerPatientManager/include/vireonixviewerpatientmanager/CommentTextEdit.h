#pragma once

// The editor of the patient comment.

#include <QTextEdit>

class CommentTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit CommentTextEdit(QWidget* parent);
};
