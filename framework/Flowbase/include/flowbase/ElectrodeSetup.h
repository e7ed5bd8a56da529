#pragma once

#include <flowbase/api.h>

#include <QMetaType>
#include <QString>

#include <vector>

#include <flowbasetypes/ElecType.h>

// One channel of a stream: positive electrode, coordinates (carried only), type, reference.
struct s_ElectrodeChannel
{
    QString label;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    ElecType type = ELEC_EEG;
    QString reference;
};

// The channel setup of a stream, one entry per channel in channel order.
struct s_ElectrodeSetup
{
    int setupId = -1; // carried and copied; nothing reads it
    std::vector<s_ElectrodeChannel> channels;
};

Q_DECLARE_METATYPE(s_ElectrodeSetup)
