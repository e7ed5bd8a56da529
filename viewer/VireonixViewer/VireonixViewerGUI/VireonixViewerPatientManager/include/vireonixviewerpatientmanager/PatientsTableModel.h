#pragma once

// The patients of the patients watcher as a table of eight columns. A refresh announces only
// what changed: removed, inserted and moved rows in runs, changed rows as one dataChanged per
// run; the first refresh of an empty model is one reset. GUI thread only.

#include <dbwatcher/PatientRecords.h>

#include <QAbstractTableModel>
#include <QStringList>

#include <map>
#include <vector>

class DBPatientsWatcher;

class PatientsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        COL_ID = 0,
        COL_LABEL = 1,
        COL_LASTNAME = 2,
        COL_FIRSTNAME = 3,
        COL_BIRTHDATE = 4,
        COL_PHYSICIAN = 5,
        COL_CONNECTION = 6,
        COL_OPEN = 7
    };

    explicit PatientsTableModel(QObject* parent = nullptr);

    bool init(DBPatientsWatcher* patientsWatcher);
    bool refresh(bool reset);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    DBPatientsWatcher* patientsWatcher = nullptr;
    std::vector<s_patientGUIData> patients;
    std::map<int, int> hasFiles;
    QStringList headers;
};
