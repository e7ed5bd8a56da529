#pragma once

#include <QString>

class DatabaseConn;

// The two tables of the layout that the transaction log needs, in the open back end's
// dialect: vireonix_dbVersion with the row "2.2", and vireonix_transactionLog with its
// generated key (Firebird generator and trigger, MySQL AUTO_INCREMENT).
bool createTransactionLogLayout(DatabaseConn& connector, QString& error);
