#pragma once

#include <QString>

#include <functional>

// Progress of the migration steps: called synchronously with a text; may be empty.
using MigrationProgress = std::function<void(const QString&)>;
