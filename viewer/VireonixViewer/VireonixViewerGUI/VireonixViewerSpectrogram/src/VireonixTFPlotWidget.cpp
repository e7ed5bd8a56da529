#include <vireonixviewerspectrogram/VireonixTFPlotWidget.h>

VireonixTFPlotWidget::VireonixTFPlotWidget(QWidget* parent) : QWidget(parent)
{
}
