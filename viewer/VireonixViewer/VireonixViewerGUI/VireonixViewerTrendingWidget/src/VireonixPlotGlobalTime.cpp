#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>

VireonixPlotGlobalTime::VireonixPlotGlobalTime(QWidget* parent) : VireonixPlotBase(parent)
{
}
