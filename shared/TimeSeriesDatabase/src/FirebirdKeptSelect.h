#pragma once

// The kept Firebird select lives with the connector's other kept statements.
#include <databaseconnector/FirebirdStatements.h>
