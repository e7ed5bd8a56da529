/*
 * Registers the packet types by name, so that queued signals can carry them.
 */
#include "DeepSleepData.h"

#include <commonconfig/DBConnectionArgs.h>

void registerDeepSleepMetaTypes()
{
    qRegisterMetaType<DeepSleepData>("DeepSleepData");
    qRegisterMetaType<std::shared_ptr<DeepSleepData>>("std::shared_ptr<DeepSleepData>");
    registerDBConnectionArgsMetaType();
}
