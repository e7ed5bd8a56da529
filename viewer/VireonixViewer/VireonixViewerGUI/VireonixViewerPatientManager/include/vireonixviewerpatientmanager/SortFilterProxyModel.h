#pragma once

// Sorting and searching of the patients table; the search skips the excluded source columns
// and matches the physician "unselected" as its translation.

#include <QList>
#include <QSortFilterProxyModel>

class SortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setExcludedColumns(const QList<int>& columns);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool columnMatches(int sourceRow, int column, const QModelIndex& sourceParent) const;

    QList<int> excludedColumns;
};
