/*
 * Registers the embedded Qt resources once per process, even with concurrent callers.
 */
#include "GeneralSettingsResources.h"

#include <QtGlobal>

#include <mutex>

void initGeneralSettingsResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(GeneralSettings); });
}
