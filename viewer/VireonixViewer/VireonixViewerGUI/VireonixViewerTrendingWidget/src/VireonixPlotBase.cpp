#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

VireonixPlotBase::VireonixPlotBase(QWidget* parent) : QwtPlot(parent)
{
}
