/*
 * Registers the library's meta types before a derived controller's constructor body runs.
 */
#include <flowbase/ControllerBase.h>

ControllerBase::ControllerBase() : QObject(nullptr)
{
    flowbase::registerMetaTypes();
}

ControllerBase::~ControllerBase() = default;
