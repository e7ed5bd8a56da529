#include <globalmarkerlist/MarkerListTableView.h>

MarkerListTableView::MarkerListTableView(QWidget* parent) : QTableView(parent)
{
}
