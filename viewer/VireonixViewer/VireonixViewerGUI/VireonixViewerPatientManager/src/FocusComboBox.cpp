#include <vireonixviewerpatientmanager/FocusComboBox.h>

FocusComboBox::FocusComboBox(QWidget* parent) : QComboBox(parent)
{
}
