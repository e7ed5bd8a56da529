/*
 * Injects a failure into one chosen stage of an otherwise normal scaling module. Each overridden
 * stage compares its own name with FailIn and either goes through fail() or carries on as usual.
 * Only calculate and cyclic look at the cycle counter; init and cleanUp fail whatever FailAtCycle
 * says.
 */
#include "PluginCommon.h"

namespace {

// A pass-through that fails where FailIn says ("constructor", "init", "calculate", "cyclic",
// "cleanUp"; anything else: nowhere), from cycle FailAtCycle on, by returning -1 or, with
// Throw set, by throwing.
class FailingModule : public testplugins::ScaledPassThrough
{
public:
    // params is copied to the base, not moved, because the registrations below still read it.
    FailingModule(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                  std::map<QString, s_connect> dynOut)
        : ScaledPassThrough(std::move(name), params, std::move(dynIn), std::move(dynOut)),
          failIn(QStringLiteral("FailIn")), failAtCycle(QStringLiteral("FailAtCycle")), throwing(QStringLiteral("Throw"))
    {
        registerParameter(&failIn, QStringLiteral("none"), params);
        registerParameter(&failAtCycle, QStringLiteral("0"), params);
        registerParameter(&throwing, QStringLiteral("0"), params);
        // Needs failIn registered first. This case logs and clears constructorOk; Throw has no
        // effect here.
        if (failIn.value == QLatin1String("constructor")) {
            qCritical().noquote() << "Module " + getName() + ": failing in the constructor on request.";
            constructorOk = false;
        }
    }

protected:
    int init() override { return failsIn("init") ? fail() : ScaledPassThrough::init(); }
    int calculate() override
    {
        // With FailAtCycle 3, counters 0 to 2 still scale samples and every later call fails.
        if (failsIn("calculate") && cylceCounter >= failAtCycle.value)
            return fail();
        return ScaledPassThrough::calculate();
    }
    int cyclic() override { return failsIn("cyclic") && cylceCounter >= failAtCycle.value ? fail() : 0; }
    int cleanUp() override { return failsIn("cleanUp") ? fail() : 0; }

private:
    bool failsIn(const char* where) const { return failIn.value == QLatin1String(where); }
    int fail()
    {
        if (throwing.value)
            throw std::runtime_error("failure requested");
        return -1;
    }

    Parameter<QString> failIn;
    Parameter<qint64> failAtCycle;
    Parameter<int> throwing;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(FailingModule)
