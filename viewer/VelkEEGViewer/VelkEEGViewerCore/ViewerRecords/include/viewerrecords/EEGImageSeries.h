#pragma once

#include <QMap>
#include <QMetaType>
#include <QPixmap>
#include <QString>

// One marker's EEG pictures, in time order, with the display settings they were drawn with.
struct s_EEGImageSeries
{
    int markerID = -1;
    QMap<int, QPixmap> images;
    QString filterNotch;
    QString filterHP;
    QString filterLP;
    QString montageName;
    QString xEEGResolution;
    QString yEEGResolution;
};

Q_DECLARE_METATYPE(s_EEGImageSeries)

// Registers "s_EEGImageSeries"; safe to call repeatedly.
void registerEEGImageSeriesMetaType();
