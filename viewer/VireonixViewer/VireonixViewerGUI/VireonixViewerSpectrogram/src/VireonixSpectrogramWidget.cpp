#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>

VireonixSpectrogramWidget::VireonixSpectrogramWidget(QWidget* parent) : QWidget(parent)
{
}
