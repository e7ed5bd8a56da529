/*
 * Gives a plug-in library its two exported functions through one macro, so that a module is
 * allocated and deleted by code compiled into the same library. The caller handles the module only
 * as a ModuleBase pointer and has to check it for null before use, since a constructor that throws
 * a standard exception ends in a log line and a null result.
 */
#pragma once

// The entry points "create" and "destroy" of a segment plug-in whose module class is T. For
// plug-ins only: they link Flowbase, which this header needs.

#include <flowbase/ModuleBase.h>

#include <QDebug>

#include <exception>
#include <map>
#include <utility>

// Expand it once per library, at namespace scope: destroy has the same signature for every T, so a
// second expansion would define it twice. T must derive from ModuleBase and take the four
// arguments in this order. If its constructor throws, new frees the storage before the handler
// runs, so nothing is left to destroy. Comments in the body need the block form, as a line comment
// would swallow the continued lines after it.
#define QUILLON_PLUGIN_ENTRY_POINTS(T)                                                                         \
    VELK_PLUGIN_EXPORT ModuleBase* create(QString name, std::map<QString, QString> parameters,                 \
                                          std::map<QString, s_connect> dynamicInputs,                          \
                                          std::map<QString, s_connect> dynamicOutputs)                         \
    {                                                                                                          \
        try {                                                                                                  \
            return new T(std::move(name), std::move(parameters), std::move(dynamicInputs),                    \
                         std::move(dynamicOutputs));                                                           \
        } catch (const std::exception& e) {                                                                    \
            qCritical() << "create(): module" << #T << "not constructed:" << e.what();                         \
            return nullptr;                                                                                    \
        }                                                                                                      \
    }                                                                                                          \
                                                                                                               \
    /* Deletes the module through its virtual destructor; null is ignored. */                                 \
    VELK_PLUGIN_EXPORT void destroy(ModuleBase* module)                                                        \
    {                                                                                                          \
        delete module;                                                                                         \
    }
