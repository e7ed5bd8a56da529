#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>

VireonixFreqtrendPlot::VireonixFreqtrendPlot(QWidget* parent) : VireonixPlotBase(parent)
{
}
