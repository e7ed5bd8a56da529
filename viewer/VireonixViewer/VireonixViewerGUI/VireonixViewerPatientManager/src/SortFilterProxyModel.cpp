/*
 * Filters rows by a regular expression, either in one key column or, with key column -1, in all
 * columns that are not excluded.
 */
#include <vireonixviewerpatientmanager/SortFilterProxyModel.h>

#include <QRegularExpression>

namespace {
constexpr int kPhysicianColumn = 5;
}

void SortFilterProxyModel::setExcludedColumns(const QList<int>& columns)
{
    excludedColumns = columns;
    // Setting the same pattern again makes the proxy filter anew with the new column list.
    setFilterRegularExpression(filterRegularExpression().pattern());
}

bool SortFilterProxyModel::columnMatches(int sourceRow, int column, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, column, sourceParent);
    QString text = sourceModel()->data(index, filterRole()).toString();
    // The model holds this marker untranslated; the filter has to match the word in the user's
    // language.
    if (column == kPhysicianColumn && text == QLatin1String("unselected"))
        text = tr("unselected");
    return text.contains(filterRegularExpression());
}

bool SortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (filterRegularExpression().pattern().isEmpty() || !sourceModel())
        return true;
    const int columns = sourceModel()->columnCount(sourceParent);
    const int keyColumn = filterKeyColumn();
    if (keyColumn == -1) {
        for (int column = 0; column < columns; ++column)
            if (!excludedColumns.contains(column) && columnMatches(sourceRow, column, sourceParent))
                return true;
        return false;
    }
    if (keyColumn < columns)
        return columnMatches(sourceRow, keyColumn, sourceParent);
    // A key column beyond the model's columns hides nothing.
    return true;
}
