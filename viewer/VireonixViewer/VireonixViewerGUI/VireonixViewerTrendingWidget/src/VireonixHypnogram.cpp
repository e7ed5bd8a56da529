#include <vireonixviewertrendingwidget/VireonixHypnogram.h>

VireonixHypnogram::VireonixHypnogram(QWidget* parent) : VireonixPlotBase(parent)
{
}
