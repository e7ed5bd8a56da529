#pragma once

#include <flowbase/api.h>

#include <QString>

// Base of every module parameter: a name, and a value taken from text by set().
// The typed Parameter template and the module base's registry are completed with the engine.
class FLOWBASE_API ParameterBase
{
public:
    explicit ParameterBase(QString name) : m_name(std::move(name)) {}
    ParameterBase(const ParameterBase&) = default;
    ParameterBase& operator=(const ParameterBase&) = default;
    virtual ~ParameterBase();

    // 0 when the text was taken, non-zero when it was refused. The base ignores the text.
    virtual int set(QString value);

    const QString& getName() const { return m_name; }

private:
    QString m_name;
};
