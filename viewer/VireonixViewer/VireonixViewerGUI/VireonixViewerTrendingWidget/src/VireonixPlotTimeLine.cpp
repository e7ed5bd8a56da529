#include <vireonixviewertrendingwidget/VireonixPlotTimeLine.h>

VireonixPlotTimeLine::VireonixPlotTimeLine(QWidget* parent) : VireonixPlotBase(parent)
{
}
