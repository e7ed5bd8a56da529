#pragma once

#include <commonconfig/DBConnectionArgs.h>

#include <QString>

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
};
