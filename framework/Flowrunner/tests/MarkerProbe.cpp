// Test module: reads a two-dimensional float stream and reports one marker per calculated
// cycle on its "Markers" output, with the type, state, label and position its parameters give.
#include <flowbase/ConnectorMarker.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>

#include <QDebug>

#include <exception>

namespace {

// init() sizes the marker output from the input stream, then calculate() adds one marker from the
// current parameter values; create() and destroy() below make and free the object. The samples
// themselves are not looked at, so a marker depends on the parameters and the cycle counter alone.
class MarkerProbe : public ModuleBase
{
public:
    MarkerProbe(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), in(QStringLiteral("In"), true, true),
          markers(QStringLiteral("Markers"), 0, true), markerType(QStringLiteral("MarkerType")),
          closedState(QStringLiteral("ClosedState")), label(QStringLiteral("Label")),
          sampleOffset(QStringLiteral("SampleOffset")), duration(QStringLiteral("Duration"))
    {
        maxNumInitCalls = 10;
        registerInput(&in);
        registerOutput(&markers);
        registerParameter(&markerType, QStringLiteral("2"), params);
        registerParameter(&closedState, QStringLiteral("0"), params);
        registerParameter(&label, QStringLiteral("EEG1"), params);
        registerParameter(&sampleOffset, QStringLiteral("0"), params);
        registerParameter(&duration, QStringLiteral("0"), params);
    }

protected:
    int init() override
    {
        // Checked before the connectors are touched: with a source time dimension of -2, init()
        // answers 1, not the -1 it uses for a failure, and initializes nothing.
        if (in.getSrcTSInfo().timeDim == -2)
            return 1;
        if (in.autoInit() != 0 || in.initialize() != 0)
            return -1;
        // Read after the input is set up and handed on before markers.initialize(), so that both
        // ends agree on the cycle length.
        markers.setSamplesPerCycle(in.getTSInfo().samplesPerCycle);
        return markers.initialize();
    }
    int calculate() override
    {
        // The fields are filled through the reference; a copy would lose them.
        VelkMarker& m = markers.makeNewMarker(label.value);
        m.markerType = markerType.value;
        m.closedState = closedState.value;
        m.cycleIndex = cylceCounter;
        m.sampleOffset = sampleOffset.value;
        m.durationSamples = duration.value;
        return 0;
    }

private:
    ConnectorTSuBMfc in;
    ConnectorMarker markers;
    Parameter<int> markerType;
    Parameter<int> closedState;
    Parameter<QString> label;
    Parameter<int> sampleOffset;
    Parameter<int> duration;
};

} // namespace

VELK_PLUGIN_EXPORT ModuleBase* create(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                                      std::map<QString, s_connect> dynOut)
{
    try {
        // Ownership goes to the caller, who gives the object back through destroy().
        return new MarkerProbe(std::move(name), std::move(params), std::move(dynIn), std::move(dynOut));
    } catch (const std::exception& e) {
        // Exceptions derived from std::exception end here as a null result, so the caller must
        // check the pointer.
        qCritical() << "create:" << e.what();
        return nullptr;
    }
}

VELK_PLUGIN_EXPORT void destroy(ModuleBase* module)
{
    delete module;
}
