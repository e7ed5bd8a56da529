#include <vireonixviewerspectrogram/VireonixTFPlotBase.h>

VireonixTFPlotBase::VireonixTFPlotBase(QWidget* parent) : QwtPlot(parent)
{
}
