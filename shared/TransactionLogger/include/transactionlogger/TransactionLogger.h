#pragma once

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The audit trail of user actions: every log() call writes one row of
// "vireonix_transactionLog" over the logger's own connection "TransactionLogger":
//   patientID       the patient id as decimal text, enciphered
//   logTimeStamp    local time "yyyy-MM-ddThh:mm:ss.zzz", plain
//   logWindowsUser  the operating-system user ($USER, else $USERNAME), enciphered
//   logMsg          the compact JSON {"HN":host name,"Msg":message,"VS":"2.2.0"}, enciphered
// Enciphered means the stored-password form (AES-256 ECB, zero padding, Base64) with the
// transaction-log key: the common configuration's kTransactionLogKeySetting (64 hex digits)
// when set, otherwise the stored-password key, so decryptStoredPassword reads the columns.
//
// One process-wide instance (getInstance); its connection belongs to the thread of the first
// log() call, and every call must come from that thread. Failures are logged, never reported.
class TransactionLogger : public DatabaseConn
{
    Q_OBJECT

public:
    static const char* const kTableName;      // "vireonix_transactionLog"
    static const char* const kConnectionName; // "TransactionLogger"

    explicit TransactionLogger(const DBConnectionArgs& args);
    ~TransactionLogger() override;

    // Writes one row. Opens the connection first when needed (creating a missing database
    // layout); a failure loses the entry and is logged at critical level.
    void log(int patientID, QString message);

    // The process-wide logger, built at the first call. The first valid arguments bind it; later
    // calls return the same object and ignore their argument. Invalid (empty) arguments, from a
    // caller that does not know the database, never bind it. Never null.
    static TransactionLogger* getInstance(const DBConnectionArgs& args);

    // Binds the process-wide logger to the database the program has opened (valid arguments
    // only): a connection to another database is closed, later entries go to this one.
    static TransactionLogger* useDatabase(const DBConnectionArgs& args);

    // Parts of a row, for writers and readers of the log.
    static QString messageRecord(const QString& message); // compact JSON text
    static QString timeStampText(const QDateTime& localTime);
    static QString operatingSystemUser();
    static QByteArray transactionLogKey();

    DBConnectionArgs connectionArgs;
    QString encryptedWindowsUser;

private:
    void bind(const DBConnectionArgs& args);
    bool ensureOpen();
    QString encipher(const QString& text);

    QByteArray m_key; // read at the first entry, kept for the life of the object
};

// Setting of the common configuration that holds the transaction-log key as 64 hex digits.
inline constexpr const char kTransactionLogKeySetting[] = "Security/TransactionLogKey";
