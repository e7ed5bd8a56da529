#pragma once

// The viewer's catalogue of marker types: the rows of vireonix_markerTypes merged with the
// "MarkerTypes" groups of the per-user viewer file "Vireonix_Viewer_V2_2" (categories, each
// with type names that carry "Color" and "SelectionType"). Rebuilt every 1000 ms while the
// connection is open; sig_markerTypesChanged after a new catalogue was published.

#include <dbwatcher/DBWatcher.h>

#include <markerrecords/MarkerRecords.h>

#include <QMutex>

class QTimer;

class DBMarkerTypesWatcher : public DBWatcher
{
    Q_OBJECT

public:
    explicit DBMarkerTypesWatcher(QObject* parent = nullptr);

    bool init();

    // Builds a complete catalogue into types; false (logged) when the table cannot be read.
    bool loadMarkerTypes(MarkerTypeMap& types);

    MarkerTypeMap getMarkerTypes() const;
    // Selectors for plug-in, file-defined and user types: negative accepts every entry,
    // positive only entries with the property, zero only entries without it.
    MarkerTypeMap getMarkerTypesFiltered(int pluginTypes, int fileDefinedTypes, int userTypes) const;

signals:
    void sig_markerTypesChanged() const;

private slots:
    void slot_resetValues();
    void slot_updateValues();

private:
    QTimer* m_timer = nullptr;
    MarkerTypeMap m_markerTypes;
    mutable QMutex m_markerTypesMutex;
    bool m_force = false;
};
