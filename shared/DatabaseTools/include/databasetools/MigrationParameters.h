#pragma once

#include <commonconfig/DBConnectionArgs.h>

#include <QString>

#include <functional>

// The record of one migration of the database tool.
struct MigrationParameters
{
    DBConnectionArgs source;
    DBConnectionArgs target;
    QString sourcePathPrefix;
    QString targetPathPrefix;
    qint32 patientID = -1; // -1: all patients
    bool replacePathPrefix = false;
    bool move = false;

    // The migration itself, defined in MigrationCore (link it to call these). A Firebird
    // source of an older on-disk structure is updated first; a 2.0 source reaches 2.2 through
    // an intermediate Firebird file. Failures: false (or -1) with the reason in `error`.
    bool migrate(QString& error, std::function<void(const QString&)> progress) const;
    // The number of progress messages migrate will emit, or -1.
    int countProgressSteps(QString& error) const;
    // The source's layout version and the number of steps to the newest layout.
    bool checkSourceVersion(QString& version, int& steps, QString& error) const;
    // One step from source into target.
    bool migrateStep(QString& error, std::function<void(const QString&)> progress) const;
};
