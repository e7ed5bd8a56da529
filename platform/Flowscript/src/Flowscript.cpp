// Host of outside (Matlab) modules. This platform has no such runtime: every module asked for
// is refused through the module's construction flag, so the engine reports the failure on its
// normal path ("Instantiation of module ... failed with an error in the constructor.").

#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>

#include <QDebug>

namespace {

class FlowscriptModule : public ModuleBase
{
public:
    FlowscriptModule(QString name, const std::map<QString, QString>& params, std::map<QString, s_connect> dynIn,
                     std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), matlabModuleName(QStringLiteral("MatlabModuleName"))
    {
        registerParameter(&matlabModuleName, QString(), params);
        qCritical().noquote() << "Flowscript::create: Module " + getName() + " (Matlab module '" + matlabModuleName.value
                + "'): Matlab modules are not supported on this platform";
        constructorOk = false;
    }

protected:
    int init() override { return -1; }
    int calculate() override { return -1; }

private:
    Parameter<QString> matlabModuleName;
};

} // namespace

VELK_PLUGIN_EXPORT ModuleBase* create(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                                      std::map<QString, s_connect> dynOut)
{
    try {
        return new FlowscriptModule(std::move(name), params, std::move(dynIn), std::move(dynOut));
    } catch (...) {
        return nullptr;
    }
}

VELK_PLUGIN_EXPORT void destroy(ModuleBase* module)
{
    delete module;
}
