#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>

VireonixAEEGPlot::VireonixAEEGPlot(QWidget* parent) : VireonixPlotBase(parent)
{
}
