// A broken plug-in for the engine's tests: it has "create" but no "destroy".
#include <flowbase/ModuleBase.h>

VELK_PLUGIN_EXPORT ModuleBase* create(QString, std::map<QString, QString>, std::map<QString, s_connect>,
                                      std::map<QString, s_connect>)
{
    return nullptr;
}
