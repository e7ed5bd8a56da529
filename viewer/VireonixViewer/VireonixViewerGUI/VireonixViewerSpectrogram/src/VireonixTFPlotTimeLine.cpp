#include <vireonixviewerspectrogram/VireonixTFPlotTimeLine.h>

VireonixTFPlotTimeLine::VireonixTFPlotTimeLine(QWidget* parent) : VireonixTFPlotBase(parent)
{
}
