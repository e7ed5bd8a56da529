/*
 * Holds the label texts and the numeric settings of the detector. Window lengths are set in
 * seconds and shares as fractions; the values below them convert these to counts of 30-second
 * epochs, so a change to a length or fraction carries through by itself.
 */
#pragma once

#include <QString>

#include <cmath>

// Texts and detection constants shared by the detector's classes.
namespace noctiscan {

inline const QString kWake = QStringLiteral("Wake");
inline const QString kN1 = QStringLiteral("N1");
inline const QString kN2 = QStringLiteral("N2");
inline const QString kN3 = QStringLiteral("N3");
inline const QString kREM = QStringLiteral("REM");
inline const QString kMissingData = QStringLiteral("MissingData");
// The trailing blank is part of the text.
inline const QString kNonNocturnalPrefix = QStringLiteral("non-nocturnal ");
inline const QString kSleepNocturnal = QStringLiteral("Sleep-nocturnal");
inline const QString kSleepDaytime = QStringLiteral("Sleep-daytime");
inline const QString kSleepBackup = QStringLiteral("Sleep-backup");
inline const QString kSeizureType = QStringLiteral("Seizure-Vireonix");
inline const QString kSleepPlugin = QStringLiteral("Somnograph");
inline const QString kSeizurePlugin = QStringLiteral("VireonixPlugin");
inline const QString kViewerPlugin = QStringLiteral("CorvaneVireonix");

constexpr int epochLengthSeconds = 30;
constexpr int onsetShortWindowSeconds = 600;
constexpr double onsetShortWindowFraction = 2.0 / 3.0;
constexpr int onsetLongWindowSeconds = 2400;
constexpr double onsetLongWindowFraction = 0.5;
constexpr int offsetShortWindowSeconds = 1200;
constexpr double offsetShortWindowFraction = 2.0 / 3.0;
constexpr int offsetLongWindowSeconds = 3600;
constexpr double offsetLongWindowFraction = 0.5;
constexpr int stageLookbackSeconds = 120;
constexpr int missingDataFlag = 0;

// Rounds up, so a started epoch counts in full: 600 s gives 20 epochs, 601 s gives 21.
constexpr int epochsOf(int seconds)
{
    return (seconds + epochLengthSeconds - 1) / epochLengthSeconds;
}

inline const int onsetShortWindowEpochs = epochsOf(onsetShortWindowSeconds);
// The product is rounded up so that the share is really reached: 20 epochs times 2/3 is 13.3,
// giving 14. The long window gives 40 of 80.
inline const int onsetShortWindowMinAsleep = static_cast<int>(std::ceil(onsetShortWindowEpochs * onsetShortWindowFraction));
inline const int onsetLongWindowEpochs = epochsOf(onsetLongWindowSeconds);
inline const int onsetLongWindowMinAsleep = static_cast<int>(std::ceil(onsetLongWindowEpochs * onsetLongWindowFraction));
inline const int offsetShortWindowEpochs = epochsOf(offsetShortWindowSeconds);
// By the same rule 27 of 40 epochs for the short window and 60 of 120 for the long one.
inline const int offsetShortWindowMinAwake = static_cast<int>(std::ceil(offsetShortWindowEpochs * offsetShortWindowFraction));
inline const int offsetLongWindowEpochs = epochsOf(offsetLongWindowSeconds);
inline const int offsetLongWindowMinAwake = static_cast<int>(std::ceil(offsetLongWindowEpochs * offsetLongWindowFraction));
// A sleep period this long holds no plausible night (a day staged asleep from end to end).
inline constexpr int kImplausibleSleepSeconds = 20 * 3600;
// Plain division rounds down, unlike epochsOf: 120 s gives 4, but 100 s would give 3.
inline const int stageLookbackEpochs = stageLookbackSeconds / epochLengthSeconds;

// The range from 21:00 to 09:00 crosses midnight, so the start is the larger number and a plain
// "start <= time < end" test within one day would never hold.
constexpr int nightStartHour = 21;
constexpr int nightStartMinute = 0;
constexpr int nightEndHour = 9;
constexpr int nightEndMinute = 0;

} // namespace noctiscan
