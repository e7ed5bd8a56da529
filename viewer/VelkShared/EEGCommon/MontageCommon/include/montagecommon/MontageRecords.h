#pragma once

// A montage as the montage reader builds it from the database, and the map of them by name
// that travels to the viewer's montage and artefact-separation modules.

#include <QMetaType>
#include <QString>

#include <map>

// One montage.
struct s_montage
{
    QString name; // the stored name with every "_" replaced by " "
    int montageID = -1;
    int montageOrder = 0;
    QString xml;
};

// Montages by name (plain QString ordering); the key equals the record's name.
typedef std::map<QString, s_montage> viewerMontageMap;

Q_DECLARE_METATYPE(s_montage)
Q_DECLARE_METATYPE(viewerMontageMap)
