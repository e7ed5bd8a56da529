#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>

VireonixMarkerPlot::VireonixMarkerPlot(QWidget* parent) : VireonixPlotBase(parent)
{
}
