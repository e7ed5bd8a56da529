#include <vireonixviewerreporting/SleepStageWidget.h>

SleepStageWidget::SleepStageWidget(QWidget* parent) : QWidget(parent)
{
}
