/*
 * Initialises the embedded Qt resources; call_once makes repeated or concurrent calls harmless.
 */
#include "MarkerListResources.h"

#include <QtGlobal>

#include <mutex>

static void registerPictures()
{
    Q_INIT_RESOURCE(GlobalMarkerList);
}

void initGlobalMarkerListResources()
{
    static std::once_flag once;
    std::call_once(once, registerPictures);
}
