#include <globalmarkerlist/MarkerList.h>

static void initMarkerListResources()
{
    Q_INIT_RESOURCE(GlobalMarkerList);
}

MarkerList::MarkerList(QWidget* parent) : QDockWidget(parent, Qt::WindowFlags())
{
    initMarkerListResources();
    setAllowedAreas(Qt::RightDockWidgetArea);
}
