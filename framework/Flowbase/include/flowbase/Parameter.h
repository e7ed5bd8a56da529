#pragma once

#include <flowbase/ParameterBase.h>

#include <QDebug>
#include <QString>
#include <QTextStream>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// A module parameter holding one value of type T, set from text. Compiled into each plug-in.
// Numbers are read with a Qt text stream (leading blanks skipped, trailing text ignored, no
// number gives 0); a QString takes the text as it is; a vector of QString holds the whole text
// as its one element; a vector of double reads a comma-separated list and refuses bad text.
template <typename T>
class Parameter : public ParameterBase
{
public:
    explicit Parameter(QString name) : ParameterBase(std::move(name)) {}

    int set(QString text) override
    {
        if constexpr (std::is_arithmetic<T>::value) {
            QString buffer;
            QTextStream stream(&buffer, QIODevice::ReadWrite);
            stream << text;
            stream.seek(0);
            T v{};
            stream >> v;
            value = stream.status() == QTextStream::Ok ? v : T{};
            return 0;
        } else if constexpr (std::is_same<T, QString>::value) {
            value = text;
            return 0;
        } else if constexpr (std::is_same<T, std::vector<QString>>::value) {
            value.clear();
            value.push_back(text);
            return 0;
        } else if constexpr (std::is_same<T, std::vector<double>>::value) {
            return setVectorValue(text, &value);
        } else {
            static_assert(sizeof(T) == 0, "no text form for this parameter type");
            return -1;
        }
    }

    // Comma-separated doubles into *target (cleared first). 0, or -1 with a critical message;
    // the numbers read before a fault stay.
    int setVectorValue(const QString& text, std::vector<double>* target)
    {
        std::istringstream in(text.toUtf8().toStdString());
        target->clear();
        for (;;) {
            double d = 0.0;
            in >> d;
            if (in.fail()) {
                if (in.eof())
                    return 0;
                qCritical().noquote() << "Parameter " + getName() + " with invalid value " + text + ".";
                return -1;
            }
            target->push_back(d);
            if (in.eof())
                continue;
            char c = 0;
            in >> c;
            if (in.eof())
                return 0;
            if (c == ',')
                continue;
            qCritical().noquote() << "Parameter " + getName() + ": Invalid delimiter for parameter of type vector<float> in "
                    + text + ".";
            return -1;
        }
    }

    T value{};
};
