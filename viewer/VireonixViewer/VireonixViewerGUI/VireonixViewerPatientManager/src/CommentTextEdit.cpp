#include <vireonixviewerpatientmanager/CommentTextEdit.h>

CommentTextEdit::CommentTextEdit(QWidget* parent) : QTextEdit(parent)
{
}
