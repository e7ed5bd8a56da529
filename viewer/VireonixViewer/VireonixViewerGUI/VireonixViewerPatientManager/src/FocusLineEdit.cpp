#include <vireonixviewerpatientmanager/FocusLineEdit.h>

FocusLineEdit::FocusLineEdit(QWidget* parent) : QLineEdit(parent)
{
}
