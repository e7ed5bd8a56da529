#pragma once

#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

class QSqlDriver;

// A select prepared once on the Firebird attachment of a QIBASE connection and run again with new
// values, every run in a read-only read-committed transaction of its own (the first run's also
// prepares), so that each run sees what is committed when it runs. (Qt's driver keeps a prepared select in the snapshot
// transaction it was prepared in: a kept QSqlQuery would not see rows stored later.)
// Used in the connection's thread only.
class FirebirdKeptSelect
{
public:
    FirebirdKeptSelect();
    ~FirebirdKeptSelect();
    FirebirdKeptSelect(const FirebirdKeptSelect&) = delete;
    FirebirdKeptSelect& operator=(const FirebirdKeptSelect&) = delete;

    // Runs `statement` with `values` bound in order (integers, or texts) on the attachment of
    // `database`, preparing it first when this object holds no statement of that text on that
    // attachment. The rows come as Qt's driver gives them: int or qint64 for integers, double
    // for floating point, QString for character columns, QByteArray for blobs, an invalid
    // QVariant for NULL. False with the reason when the connection is no open QIBASE one, the
    // statement does not prepare, a column or value has a type this class does not handle, or
    // the run fails; then the caller reads another way.
    bool run(const QSqlDatabase& database, const QString& statement, const QList<QVariant>& values,
             std::vector<QVector<QVariant>>& rows, QString& error);

private:
    struct Prepared;
    std::unique_ptr<Prepared> prepared;
};
