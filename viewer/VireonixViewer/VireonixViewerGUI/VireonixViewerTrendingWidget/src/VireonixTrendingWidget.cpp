#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

VireonixTrendingWidget::VireonixTrendingWidget(QWidget* parent) : QWidget(parent)
{
}
