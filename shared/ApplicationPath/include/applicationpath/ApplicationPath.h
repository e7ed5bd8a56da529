#pragma once

#include <QString>

// The folder of the program's data beside it: "/Resources/" (XML, schema and text files) or
// "/Modules/" (processing modules). relativeFolder begins and ends with "/"; the caller appends
// a bare file name to the result.
//
// Returns the first existing folder of: the program's folder + relativeFolder, the current
// folder + relativeFolder, the current folder + "/../.." + relativeFolder; otherwise "./" alone.
// "/Modules/" holds code that gets loaded and is therefore only taken from beside the program,
// never from the working folder. Never empty, keeps no state, safe from any thread.
QString resolveApplicationPath(const QString& relativeFolder);
