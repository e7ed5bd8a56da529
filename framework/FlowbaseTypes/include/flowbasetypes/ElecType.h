#pragma once

// Channel-type codes of a channel, shared by the data interfaces and the framework.
// The file readers report EEG for every channel.
enum ElecType {
    ELEC_OTHER = 1,
    ELEC_EEG = 2,
    ELEC_ECOG = 3,
    ELEC_ECG = 4,
    ELEC_RSH = 5,
    ELEC_TP = 6,
    ELEC_FO = 7,
    ELEC_EOG = 14
};
