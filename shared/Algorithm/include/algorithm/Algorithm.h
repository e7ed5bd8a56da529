#pragma once

#include <QDomNode>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// One connection of a module input (or an algorithm input/output, or a dynamic connector).
struct s_connect
{
    QString module;      // module whose output feeds the connection; "Engine" = algorithm input
    QString source;      // output connector at that module (for "Engine": the algorithm input)
    QString destination; // input connector at the receiving module; the key of the record
    QString type;        // connector type of a dynamic connector ("TSuBM_FC", ...); empty otherwise
    bool reliabilityOn = true;

    bool operator==(const s_connect& o) const
    {
        return module == o.module && source == o.source && destination == o.destination && type == o.type
            && reliabilityOn == o.reliabilityOn;
    }
    bool operator!=(const s_connect& o) const { return !(*this == o); }
};

// One module of an algorithm description.
struct struct_algmodule
{
    QString name;    // instance name
    QString library; // module library as written ("@name": a module of the outside Flowscript library)
    QMap<QString, QString> parameters;      // "Param" values and "XMLParam" texts by name
    QMap<QString, s_connect> connections;   // fixed input connections by destination
    QMap<QString, s_connect> dynamicInputs; // connectors created by the module, by name
    QMap<QString, s_connect> dynamicOutputs;

    bool operator==(const struct_algmodule& o) const
    {
        return name == o.name && library == o.library && parameters == o.parameters && connections == o.connections
            && dynamicInputs == o.dynamicInputs && dynamicOutputs == o.dynamicOutputs;
    }
    bool operator!=(const struct_algmodule& o) const { return !(*this == o); }
};

// A parsed algorithm description: a plain value, passed by value to the processing framework.
//
// The file is XML valid against "xmlAlgorithm.xsd" in the program's resource folder: root
// element "Algorithm" holding "Module" elements (attributes "name", "library") whose children
// are "Param" (name, value), "Connect" (module, source, destination, ReliabilityOn), "XMLParam"
// (name; any content), "DynInputCon" (name, type, module, source, ReliabilityOn) and
// "DynOutputCon" (name, type, ReliabilityOn). A path ending in ".enc" (letter case respected)
// holds the description enciphered (see <algorithm/AlgorithmCipher.h>).
class Algorithm
{
public:
    Algorithm();

    QMap<QString, s_connect> inputs; // filled by the program that runs the description
    QList<struct_algmodule> modules; // in file order
    QMap<QString, s_connect> outputs; // filled by the program that runs the description

    // Store `connection` under its own destination, replacing an entry of that name.
    void addInput(const s_connect& connection);
    void addOutput(const s_connect& connection);

    // Reads, validates and parses the file and appends its modules. 0 on success, -1 on any
    // failure (logged at critical level). Modules appended before a failure stay: use a fresh
    // Algorithm per file and discard it on -1.
    int readFromXMLfile(QString path);

    // Reads the children of one "Module", starting at `node` (its first child) and following
    // the siblings. 0, or -1 at the first fault.
    int getModuleInfo(struct_algmodule& module, QDomNode node);
};

Q_DECLARE_METATYPE(Algorithm)
