// Entry points of the AcnsVerdict plug-in.
#include <acnsverdict/AcnsVerdict.h>

VELK_PLUGIN_EXPORT ModuleBase* create(QString name, std::map<QString, QString> parameters,
                                      std::map<QString, s_connect> dynamicInputs,
                                      std::map<QString, s_connect> dynamicOutputs)
{
    return new AcnsVerdict(std::move(name), std::move(parameters), std::move(dynamicInputs),
                           std::move(dynamicOutputs));
}

VELK_PLUGIN_EXPORT void destroy(ModuleBase* module)
{
    delete module;
}
