#include "PluginCommon.h"

namespace {

// Replays byte blocks on Out, one per calculated cycle: the ";"-separated entries of Blocks
// (text, or hexadecimal digits with Hex set), then empty blocks, or from the start again with
// Repeat set. The output carries SubType and ParameterBlock (its text as UTF-8).
class SegmentReplay : public ModuleBase
{
public:
    SegmentReplay(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                  std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), out(QStringLiteral("Out"), true),
          subType(QStringLiteral("SubType")), parameterBlock(QStringLiteral("ParameterBlock")),
          blocks(QStringLiteral("Blocks")), hex(QStringLiteral("Hex")), repeat(QStringLiteral("Repeat"))
    {
        registerOutput(&out);
        registerParameter(&subType, QStringLiteral("TestSegments"), params);
        registerParameter(&parameterBlock, QString(), params);
        registerParameter(&blocks, QString(), params);
        registerParameter(&hex, QStringLiteral("0"), params);
        registerParameter(&repeat, QStringLiteral("0"), params);
    }

protected:
    int init() override
    {
        list.clear();
        next = 0;
        if (!blocks.value.isEmpty()) {
            for (const QString& b : blocks.value.split(QLatin1Char(';')))
                list.push_back(hex.value ? QByteArray::fromHex(b.toLatin1()) : b.toUtf8());
        }
        if (out.setParameter(subType.value, parameterBlock.value.toUtf8()) != 0 || out.initialize() != 0)
            return -1;
        return 0;
    }
    int calculate() override
    {
        if (repeat.value && !list.empty())
            next %= list.size();
        out.dataBlock = next < list.size() ? list[next] : QByteArray();
        ++next;
        return 0;
    }

private:
    ConnectorBin out;
    Parameter<QString> subType;
    Parameter<QString> parameterBlock;
    Parameter<QString> blocks;
    Parameter<int> hex;
    Parameter<int> repeat;
    std::vector<QByteArray> list;
    size_t next = 0;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(SegmentReplay)
