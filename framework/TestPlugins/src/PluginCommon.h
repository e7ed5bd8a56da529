#pragma once

// Helpers the test plug-ins compile in (each plug-in keeps its own hidden copy).

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>

#include <QDebug>

#include <stdexcept>

namespace testplugins {

// Adopts the description the source sent to `in` and gives `out` the same shape.
// 1 while the source has not sent one yet, 0 when both are initialised, -1 on failure.
inline int initLikeSource(ConnectorTSuBMfc& in, ConnectorTSuBMfc& out)
{
    if (in.getSrcTSInfo().timeDim == -2)
        return 1;
    if (in.autoInit() != 0 || in.initialize() != 0)
        return -1;
    if (out.setTSInfo(in.getTSInfo()) != 0 || out.initialize() != 0)
        return -1;
    return 0;
}

// out = gain * in over the whole history (same shape); reliability copied.
inline void scaleInto(const ConnectorTSuBMfc& in, ConnectorTSuBMfc& out, double gain)
{
    const auto& src = in.data.data();
    auto& dst = out.data.data();
    const size_t n = std::min(src.size(), dst.size());
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i] * gain);
    const auto& rs = in.reliab.data();
    auto& rd = out.reliab.data();
    const size_t m = std::min(rs.size(), rd.size());
    for (size_t i = 0; i < m; ++i)
        rd[i] = rs[i];
}

// A pass-through of one two-dimensional float stream with a gain: the base of the test
// modules that process samples.
class ScaledPassThrough : public ModuleBase
{
public:
    ScaledPassThrough(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                      std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), in(QStringLiteral("In"), true, true),
          out(QStringLiteral("Out"), true, true), gain(QStringLiteral("Gain"))
    {
        // Waits for its upstream module: every engine pass may call init once.
        maxNumInitCalls = 10;
        registerInput(&in);
        registerOutput(&out);
        registerParameter(&gain, QStringLiteral("1"), params);
    }

protected:
    int init() override { return initLikeSource(in, out); }
    int calculate() override
    {
        scaleInto(in, out, gain.value);
        return 0;
    }

    ConnectorTSuBMfc in;
    ConnectorTSuBMfc out;
    Parameter<double> gain;
};

} // namespace testplugins
