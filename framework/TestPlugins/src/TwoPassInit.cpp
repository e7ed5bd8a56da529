/*
 * Delays a pass-through's initialisation: init counts its calls, returns 1 for the first Passes -
 * 1 of them and then hands over to the base class.
 */
#include "PluginCommon.h"

namespace {

// A pass-through whose init answers "not yet" until its Passes-th call, and that allows at
// most MaxInitCalls calls.
class TwoPassInit : public testplugins::ScaledPassThrough
{
public:
    TwoPassInit(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                std::map<QString, s_connect> dynOut)
        : ScaledPassThrough(std::move(name), params, std::move(dynIn), std::move(dynOut)),
          passes(QStringLiteral("Passes")), maxInitCalls(QStringLiteral("MaxInitCalls"))
    {
        registerParameter(&passes, QStringLiteral("2"), params);
        registerParameter(&maxInitCalls, QStringLiteral("10"), params);
        // Needs the registration above, which supplies the value.
        maxNumInitCalls = maxInitCalls.value;
    }

protected:
    int init() override
    {
        // With Passes at 2, call 1 answers 1 and call 2 goes on.
        if (++calls < passes.value)
            return 1;
        return ScaledPassThrough::init();
    }
    int cleanUp() override
    {
        // Passes counts from zero again after a clean-up.
        calls = 0;
        return 0;
    }

private:
    Parameter<int> passes;
    Parameter<int> maxInitCalls;
    int calls = 0;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(TwoPassInit)
