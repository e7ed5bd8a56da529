#pragma once

// What the host dialogs share: configuring their own host client from the database.

#include <QString>

class DatabaseQueryHandler;
class HaldenHostClient;

// Host address (name ":" port when both are set) and decrypted viewer user name from the
// database into the client, then the client's init. False after a critical log entry that
// starts with `owner` (class and method).
bool configureHostClient(DatabaseQueryHandler& handler, HaldenHostClient& client, const QString& owner);
