/*
 * Keeps a table of patients in step with the list that the database watcher delivers. refresh()
 * matches old and new rows by patientID and replays the difference as removals, insertions and
 * moves, so attached views can keep their selection; a full reset is used on request or while the
 * table is empty. The row list and the file flags are replaced together, and data() reads both.
 * init() has to supply the watcher before refresh() can succeed.
 */
#include <vireonixviewerpatientmanager/PatientsTableModel.h>

#include <dbwatcher/DBPatientsWatcher.h>

#include <QDebug>

#include <algorithm>
#include <utility>

namespace {

// Consecutive ascending indices cut into [first, last] runs.
std::vector<std::pair<int, int>> runsOf(std::vector<int> indices)
{
    // Sorting first lets one pass join neighbours: {5, 2, 3} becomes [2, 3] and [5, 5]. An empty
    // input gives no runs.
    std::sort(indices.begin(), indices.end());
    std::vector<std::pair<int, int>> runs;
    for (int index : indices) {
        if (!runs.empty() && runs.back().second + 1 == index)
            runs.back().second = index;
        else
            runs.emplace_back(index, index);
    }
    return runs;
}

} // namespace

PatientsTableModel::PatientsTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The order must follow the COL_ constants, and the number of entries is also what
    // columnCount() reports.
    headers << QString() << tr("Patient ID") << tr("Last name") << tr("First name") << tr("Birth date")
            << tr("Physician") << tr("Connection") << tr("Open");
}

bool PatientsTableModel::init(DBPatientsWatcher* watcher)
{
    if (!watcher) {
        qCritical().noquote() << "PatientsTableModel::init - patientsWatcher is NULL.";
        return false;
    }
    patientsWatcher = watcher;
    return true;
}

bool PatientsTableModel::refresh(bool reset)
{
    if (!patientsWatcher) {
        qCritical().noquote() << "PatientsTableModel::refresh - patientsWatcher is NULL.";
        return false;
    }
    std::vector<s_patientGUIData> newPatients = patientsWatcher->getPatients();
    std::map<int, int> newFlags;
    for (const s_patientGUIData& patient : newPatients)
        newFlags[patient.patientID] = patientsWatcher->hasPatientFiles(patient.patientID) ? 1 : 0;

    // An empty table has no rows whose selection could be kept, so it takes the reset path even
    // when reset is false.
    if (reset || patients.empty()) {
        beginResetModel();
        patients = std::move(newPatients);
        hasFiles = std::move(newFlags);
        endResetModel();
        return true;
    }

    std::map<int, int> newIndexOf;
    for (int j = 0; j < int(newPatients.size()); ++j)
        newIndexOf[newPatients[j].patientID] = j;

    // Pairs (current index, new index) of the rows that stay.
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> removed, changed;
    std::vector<bool> kept(newPatients.size(), false);
    // Removed rows are noted by their current index, changed rows by their new one, because
    // dataChanged is emitted only once the new order stands.
    for (int i = int(patients.size()) - 1; i >= 0; --i) {
        auto found = newIndexOf.find(patients[i].patientID);
        if (found == newIndexOf.end()) {
            removed.push_back(i);
            continue;
        }
        const int j = found->second;
        pairs.emplace_back(i, j);
        kept[j] = true;
        if (!(patients[i] == newPatients[j]))
            changed.push_back(j);
    }
    std::vector<int> inserted;
    for (int j = 0; j < int(newPatients.size()); ++j)
        if (!kept[j])
            inserted.push_back(j);

    const QModelIndex root;
    const auto removedRuns = runsOf(removed);
    // Runs are removed from the bottom up so that the indices of the runs above stay valid. With
    // rows A to E and 1, 2 and 4 to go, row 4 leaves first, then 1 to 2, and the recorded index of
    // D drops from 3 to 1.
    for (auto run = removedRuns.rbegin(); run != removedRuns.rend(); ++run) {
        const int length = run->second - run->first + 1;
        for (auto& pair : pairs)
            if (pair.first > run->second)
                pair.first -= length;
        beginRemoveRows(root, run->first, run->second);
        patients.erase(patients.begin() + run->first, patients.begin() + run->second + 1);
        endRemoveRows();
    }

    // Runs go in from the top down, each at its final index. With distinct IDs the table already
    // holds at least run.first rows by then, so the position is never past the end.
    for (const auto& run : runsOf(inserted)) {
        const int length = run.second - run.first + 1;
        for (auto& pair : pairs)
            if (pair.first >= run.first)
                pair.first += length;
        beginInsertRows(root, run.first, run.second);
        for (int k = run.first; k <= run.second; ++k) {
            patients.insert(patients.begin() + k, newPatients[k]);
            hasFiles[newPatients[k].patientID] = newFlags[newPatients[k].patientID];
            pairs.emplace_back(k, k);
        }
        endInsertRows();
    }

    // Settling the targets from the top down leaves finished rows in place. For A B C becoming C A
    // B, moving row 2 to 0 shifts the recorded indices of A and B to 1 and 2, which are their
    // targets, so no further move follows.
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second < b.second; });
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const int from = pairs[p].first;
        const int to = pairs[p].second;
        if (from == to)
            continue;
        // beginMoveRows() counts the destination before the row is taken out, so a move down from
        // 1 to 3 has to name 4.
        const int destination = to > from ? to + 1 : to;
        beginMoveRows(root, from, from, root, destination);
        s_patientGUIData row = patients[from];
        patients.erase(patients.begin() + from);
        patients.insert(patients.begin() + to, row);
        endMoveRows();
        for (std::size_t q = p + 1; q < pairs.size(); ++q) {
            int& current = pairs[q].first;
            if (from < to && current > from && current <= to)
                --current;
            else if (from > to && current >= to && current < from)
                ++current;
        }
    }

    // Row count and order now match the new list, so it can replace the old one without a reset.
    // This also brings in changed fields and drops the flags of removed patients.
    patients = std::move(newPatients);
    hasFiles = std::move(newFlags);

    for (const auto& run : runsOf(changed))
        emit dataChanged(index(run.first, COL_ID), index(run.second, COL_OPEN), {});
    return true;
}

int PatientsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(patients.size());
}

int PatientsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

QVariant PatientsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= int(patients.size()))
        return QVariant();
    const s_patientGUIData& patient = patients[std::size_t(index.row())];
    switch (index.column()) {
    case COL_ID: return patient.patientID;
    case COL_LABEL: return patient.patientLabel;
    case COL_LASTNAME: return patient.lastName;
    case COL_FIRSTNAME: return patient.firstName;
    case COL_BIRTHDATE: return patient.birthDate;
    case COL_PHYSICIAN: return patient.treatingPhysicianName;
    case COL_CONNECTION: return patient.connectionState;
    case COL_OPEN: {
        auto found = hasFiles.find(patient.patientID);
        return found == hasFiles.end() ? 0 : found->second;
    }
    default: return QVariant();
    }
}

bool PatientsTableModel::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}

QVariant PatientsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < headers.size()
        && (role == Qt::DisplayRole || role == Qt::EditRole))
        return headers.at(section);
    return QVariant();
}

bool PatientsTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation == Qt::Horizontal && section >= 0 && section < headers.size()
        && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        headers[section] = value.toString();
        return true;
    }
    return false;
}

Qt::ItemFlags PatientsTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags base = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return base;
    Q_UNUSED(base);
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Qt opens a delegate's editor only on editable items; setData() still refuses every write.
    if (index.column() == COL_OPEN)
        result |= Qt::ItemIsEditable;
    return result;
}
