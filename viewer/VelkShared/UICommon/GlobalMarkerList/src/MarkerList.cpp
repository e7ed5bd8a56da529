#include <globalmarkerlist/MarkerList.h>

#include "MarkerListResources.h"

MarkerList::MarkerList(QWidget* parent) : QDockWidget(parent, Qt::WindowFlags())
{
    initGlobalMarkerListResources();
    setAllowedAreas(Qt::RightDockWidgetArea);
}
