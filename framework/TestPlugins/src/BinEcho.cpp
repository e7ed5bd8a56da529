#include "PluginCommon.h"

namespace {

// Byte blocks In → Out: adopts the source's sub type and parameter block and sends every data
// block on, with Prefix put in front of a non-empty block.
class BinEcho : public ModuleBase
{
public:
    BinEcho(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
            std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), in(QStringLiteral("In"), true),
          out(QStringLiteral("Out"), true), prefix(QStringLiteral("Prefix"))
    {
        maxNumInitCalls = 10;
        registerInput(&in);
        registerOutput(&out);
        registerParameter(&prefix, QString(), params);
    }

protected:
    int init() override
    {
        QString subType;
        QByteArray block;
        in.getSrcParameter(subType, block);
        if (subType.isEmpty())
            return 1;
        if (in.setParameter(subType, block) != 0 || in.initialize() != 0)
            return -1;
        if (out.setParameter(subType, block) != 0 || out.initialize() != 0)
            return -1;
        return 0;
    }
    int calculate() override
    {
        out.dataBlock = in.dataBlock;
        if (!out.dataBlock.isEmpty() && !prefix.value.isEmpty())
            out.dataBlock.prepend(prefix.value.toUtf8());
        return 0;
    }

private:
    ConnectorBin in;
    ConnectorBin out;
    Parameter<QString> prefix;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(BinEcho)
