#include <vireonixviewerpatientmanager/PatientsTableView.h>

PatientsTableView::PatientsTableView(QWidget* parent) : QTableView(parent)
{
}
