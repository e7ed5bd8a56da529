#include <vireonixviewerreporting/ReportTextEdit.h>

ReportTextEdit::ReportTextEdit(QWidget* parent) : QTextEdit(parent)
{
}
