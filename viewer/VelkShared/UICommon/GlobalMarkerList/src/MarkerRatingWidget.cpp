#include <globalmarkerlist/MarkerRatingWidget.h>

MarkerRatingWidget::MarkerRatingWidget(QWidget* parent) : QFrame(parent)
{
}
