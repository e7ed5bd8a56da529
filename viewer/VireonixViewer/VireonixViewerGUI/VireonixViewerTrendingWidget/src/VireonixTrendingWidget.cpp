#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

VireonixTrendingWidget::VireonixTrendingWidget(QWidget* parent) : QWidget(parent)
{
}

void VireonixTrendingWidget::setViewerStateCache(ViewerStateCache*)
{
}

bool VireonixTrendingWidget::resetPlots()
{
    return true;
}

void VireonixTrendingWidget::slot_updateSelection(boost::posix_time::ptime, boost::posix_time::ptime)
{
}

void VireonixTrendingWidget::slot_updateEEGSelection(boost::posix_time::ptime, boost::posix_time::ptime)
{
}

void VireonixTrendingWidget::slot_updateTrendingSelectionForFirstData(boost::posix_time::ptime,
                                                                      boost::posix_time::ptime)
{
}

void VireonixTrendingWidget::slot_ratingFilterChanged()
{
}
