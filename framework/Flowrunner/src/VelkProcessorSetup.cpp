// Setup and parameter documents of the processor, and log redirection.
#include "VelkProcessor.h"

#include <applicationlogger/Logger.h>
#include <applicationpath/ApplicationPath.h>
#include <platform/Folders.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using RationalI = Rational::Rational<int>;

namespace {

// A log file that is appended to (never emptied) and never opened through a symbolic link,
// whatever open mode the logger asks for.
class AppendingLogFile : public QFile
{
public:
    explicit AppendingLogFile(const QString& name) : QFile(name) {}

    // Of the mode the logger asks for, only the Text flag is kept; WriteOnly and Append are always
    // added, so a Truncate request never reaches the file. The descriptor is opened first with the
    // system call, because QFile has no flag for refusing links, and is then handed to QFile.
    bool open(OpenMode mode) override
    {
        const QByteArray path = QFile::encodeName(fileName());
        // O_NOFOLLOW makes the call fail when the last part of the path is a symbolic link. Links
        // among the folders before it are still followed, which is why logFilePathIn resolves
        // those beforehand. O_CLOEXEC keeps the descriptor out of programs started later, and the
        // umask can narrow 0640 further.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd < 0)
            return false;
        // With AutoCloseHandle, closing this QFile also closes fd. Until the call succeeds, the
        // descriptor belongs to this function, hence the close by hand on failure.
        if (!QFile::open(fd, (mode & QIODevice::Text) | QIODevice::WriteOnly | QIODevice::Append,
                         QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        return true;
    }
};

// A missing attribute means reliability is on, and only the word "false", in any letter case,
// turns it off. Other values, such as "0" or an empty text, also give true.
bool reliabilityOf(const QDomElement& e)
{
    if (!e.hasAttribute(QStringLiteral("ReliabilityOn")))
        return true;
    return e.attribute(QStringLiteral("ReliabilityOn")).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// Only logs; the callers skip the element and read on, so an unknown element does not make a
// document fail.
void warnUnknown(const char* where, const QString& tag)
{
    qWarning().noquote() << QString::fromLatin1(where) + ": Unknown element " + tag + ".";
}

QString schemaPath(const char* file)
{
    return resolveApplicationPath(QStringLiteral("/Resources/")) + QLatin1String(file);
}

// The path of a log file named by LogFilePath, or an empty text when it does not lie in the
// log folder.
QString logFilePathIn(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return QString();
    const QString cleanFolder = QDir::cleanPath(folder);
    // With the folder /d/Velk/Log, "run.log" becomes /d/Velk/Log/run.log, while "../escape.log" is
    // cleaned to /d/Velk/escape.log and fails the prefix test below. An absolute name is taken as
    // it stands and has to pass the same test.
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(name) ? name : cleanFolder + QLatin1Char('/') + name);
    // The slash at the end of the prefix matters: without it, a sibling folder such as
    // /d/Velk/Logs would pass as well.
    if (!path.startsWith(cleanFolder + QLatin1Char('/')))
        return QString();
    const QFileInfo info(path);
    // The text comparison above does not see symbolic links, so the folders are compared again
    // with links resolved. Only the parent of the log file is resolved, since the file itself may
    // not exist yet. canonicalFilePath gives an empty text for a folder that does not exist, so a
    // missing subfolder is refused rather than created.
    const QString canonicalFolder = QFileInfo(cleanFolder).canonicalFilePath();
    const QString canonicalParent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalParent.isEmpty())
        return QString();
    // The file may lie in the log folder itself or in a subfolder of it, but not where a linked
    // subfolder leads outside.
    if (canonicalParent != canonicalFolder && !canonicalParent.startsWith(canonicalFolder + QLatin1Char('/')))
        return QString();
    // The file name is appended unresolved; a link in that place is refused later, by
    // AppendingLogFile::open.
    return canonicalParent + QLatin1Char('/') + info.fileName();
}

} // namespace

QString VelkProcessor::logFolder()
{
    return vx::machineDataFolder() + QStringLiteral("/Velk/Log");
}

// Returns nothing: a failure sets m_errorFlag, which setup() looks at before it loads the
// algorithm. Can run more than once for a processor, in which case the new file replaces the
// former one. An empty filePath selects the default file name.
void VelkProcessor::redirectLog(const QString& filePath)
{
    const QString folder = logFolder();
    // Has to come before logFilePathIn, which cannot resolve a folder that does not exist. The
    // result needs no check here, as a folder still missing then yields an empty path.
    QDir().mkpath(folder);
    const QString path = logFilePathIn(folder, filePath.isEmpty() ? QStringLiteral("VelkProcessor.log") : filePath);
    const auto fail = [&](const QString& why) {
        if (filePath.isEmpty())
            qCritical().noquote() << "VelkProcessor: Failed to redirect debug output to VelkProcessor.log" + why;
        else
            qCritical().noquote() << "VelkProcessor: Failed to redirect debug output to LogFilePath: " + filePath + why;
        m_errorFlag = true;
    };
    if (path.isEmpty()) {
        fail(QStringLiteral(" (log files are written only in the folder %1).").arg(folder));
        return;
    }
    // The handler in place now; installing and re-installing it reads it back.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    // The logger already writes for another processor or for the program itself: taking its
    // file over would leave that owner logging nowhere once this processor is gone.
    if (!m_installedHandler && current == &loggerMessageHandler) {
        // Not counted as a failure: m_errorFlag stays as it was, and setup goes on with the log
        // where it already is.
        qWarning().noquote() << "VelkProcessor: the log already goes into a log file of this process; LogFilePath "
                + filePath + " is ignored.";
        return;
    }
    if (m_logFile) {
        // The logger has to let go of the file before it is closed and deleted, or it would keep a
        // reference to a deleted object.
        Logger::instance().releaseDevice(*m_logFile);
        m_logFile->close();
        delete m_logFile;
        m_logFile = nullptr;
    }
    m_logFile = new AppendingLogFile(path);
    if (!Logger::instance().redirectDebugOutput(*m_logFile)) {
        delete m_logFile;
        m_logFile = nullptr;
        if (m_installedHandler) {
            // The logger has nowhere to write now: give the process its own handler back.
            qInstallMessageHandler(m_previousHandler);
            m_installedHandler = false;
        }
        // Comes after the handler has been put back, so that in that case the message goes through
        // the process's own handler.
        fail(QString());
        return;
    }
    // Only the first redirection stores the handler. On a later one, current was read while this
    // processor's redirection was already in place, and storing it would lose the handler that
    // restoreLog has to bring back.
    if (!m_installedHandler) {
        m_previousHandler = current;
        m_installedHandler = true;
    }
}

void VelkProcessor::restoreLog()
{
    // Nothing to do unless redirectLog has succeeded: it leaves m_logFile and m_installedHandler
    // either both set or both cleared.
    if (!m_installedHandler)
        return;
    if (m_logFile)
        Logger::instance().releaseDevice(*m_logFile);
    // The former handler is installed before the file is deleted below, so that messages already
    // have another way to go by then.
    qInstallMessageHandler(m_previousHandler);
    m_installedHandler = false;
    if (m_logFile) {
        m_logFile->close();
        delete m_logFile;
        m_logFile = nullptr;
    }
}

// Expects the first child of a module element in node and walks its siblings, filling the maps of
// module. The first parameter or connection without a needed name ends the walk with -1 and leaves
// module partly filled; setup() then drops it. A null node, for a module without children, gives
// 0.
int getModuleInfo(struct_algmodule& module, QDomNode& node)
{
    for (QDomNode n = node; !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement e = n.toElement();
        const QString tag = e.tagName();
        if (tag == QLatin1String("Param")) {
            const QString name = e.attribute(QStringLiteral("name"));
            if (name.isEmpty()) {
                qCritical().noquote() << "getModuleInfo: No or invalid parameter name " + name + ".";
                return -1;
            }
            // When a name occurs twice, the last value wins. A missing value attribute is stored
            // as an empty text, not refused.
            module.parameters[name] = e.attribute(QStringLiteral("value"));
        } else if (tag == QLatin1String("Connect")) {
            s_connect c;
            c.module = e.attribute(QStringLiteral("module"));
            c.source = e.attribute(QStringLiteral("source"));
            c.destination = e.attribute(QStringLiteral("destination"));
            // Fixed for this kind of connection; the ReliabilityOn attribute is read only for the
            // dynamic connectors below.
            c.reliabilityOn = true;
            if (c.module.isEmpty()) {
                qCritical().noquote() << "getModuleInfo: No or invalid source module name " + c.module
                        + " for connection.";
                return -1;
            }
            if (c.source.isEmpty()) {
                qCritical().noquote() << "getModuleInfo: No or invalid source connector name " + c.source
                        + " for connection.";
                return -1;
            }
            if (c.destination.isEmpty()) {
                qCritical().noquote() << "getModuleInfo: No or invalid destination connector name " + c.destination
                        + " for connection.";
                return -1;
            }
            // The key is the input connector being fed, so a connector has one source, and a
            // second Connect with the same destination replaces the first.
            module.connections[c.destination] = c;
        } else if (tag == QLatin1String("XMLParam")) {
            const QString name = e.attribute(QStringLiteral("name"));
            if (name.isEmpty()) {
                qCritical().noquote() << "getModuleInfo: No or invalid parameter name " + name
                        + " for for xml parameter.";
                return -1;
            }
            // The parameter's value is the whole element as text, its own XMLParam tag included.
            // importNode makes a deep copy, since a node belongs to the document it was created
            // in. It goes into the same map as the plain parameters, so equal names overwrite each
            // other.
            QDomDocument doc(QStringLiteral("XMLParam"));
            doc.appendChild(doc.importNode(e, true));
            module.parameters[name] = doc.toString(1);
        } else if (tag == QLatin1String("DynInputCon") || tag == QLatin1String("DynOutputCon")) {
            s_connect c;
            c.module = e.attribute(QStringLiteral("module"));
            c.source = e.attribute(QStringLiteral("source"));
            // For dynamic connectors the connector's own name is in the attribute "name", and it
            // serves as the key in the map.
            c.destination = e.attribute(QStringLiteral("name"));
            c.type = e.attribute(QStringLiteral("type"));
            c.reliabilityOn = reliabilityOf(e);
            if (tag == QLatin1String("DynInputCon"))
                module.dynamicInputs[c.destination] = c;
            else
                module.dynamicOutputs[c.destination] = c;
        } else {
            warnUnknown("getModuleInfo", tag);
        }
    }
    return 0;
}

// Reads the document in one pass and in its order: inputs, the algorithm definition, the cycle
// length, then outputs and paths. The algorithm is loaded only after all of it has been read.
// Returns 0, or -1 after logging the reason.
int VelkProcessor::setup(const QString& setup)
{
    if (setup.isEmpty()) {
        qCritical() << "VelkProcessor::setup: zero-length of string applicationId.";
        return -1;
    }
    Algorithm alg;
    QDomDocument doc(QStringLiteral("setupFile"));
    QString parseError;
    int line = 0;
    int column = 0;
    const QString schema = schemaPath("VelkProcessorSetup.xsd");
    // The first character alone decides: a text starting with '<' is the document itself, and
    // anything else, even a document after a leading blank, is a file path without its ".xml".
    if (setup.startsWith(QLatin1Char('<'))) {
        const QByteArray bytes = setup.toUtf8();
        VelkXMLValidator validator;
        if (validator.validateXMLfile(bytes, schema) != 0) {
            qCritical().noquote() << "VelkProcessor::setup: Invalid XML file or -scheme: " + setup;
            return -1;
        }
        // The false leaves namespace processing off, so the tag names compared below are as
        // written in the document.
        if (!doc.setContent(bytes, false, &parseError, &line, &column)) {
            qCritical().noquote() << "VelkProcessor::setup: Failed to parse string for setParameter :" + parseError + ".";
            return -1;
        }
    } else {
        QFile file(setup + QStringLiteral(".xml"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical().noquote() << "VelkProcessor::setup: Could not open file " + setup + ".xml.";
            return -1;
        }
        // The file is read once, and the same bytes are validated and parsed, so a change on disk
        // in between makes no difference.
        const QByteArray bytes = file.readAll();
        file.close();
        VelkXMLValidator validator;
        if (validator.validateXMLfile(bytes, schema) != 0) {
            qCritical().noquote() << "VelkProcessor::setup: Invalid XML file or -scheme: " + QString::fromUtf8(bytes);
            return -1;
        }
        if (!doc.setContent(bytes, false, &parseError, &line, &column)) {
            qCritical().noquote() << "VelkProcessor::setup: Failed to parse setup file: " + parseError + ".";
            return -1;
        }
    }

    // Stays 0/1 and is passed on like that when the document has no SecondsPerCycle.
    RationalI secondsPerCycle(0, 1);
    QDomNode n = doc.documentElement().firstChild();
    // Inputs, up to the algorithm definition.
    for (; !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement e = n.toElement();
        if (e.tagName() == QLatin1String("AlgorithmDefinition"))
            break;
        if (e.tagName() == QLatin1String("Input")) {
            s_connect c;
            // Inputs appear as connectors of a source called "Engine"; a Connect element with
            // module="Engine" refers to them by the name stored here.
            c.module = QStringLiteral("Engine");
            c.destination = e.attribute(QStringLiteral("Name"));
            c.type = e.attribute(QStringLiteral("Type"));
            c.reliabilityOn = reliabilityOf(e);
            alg.addInput(c);
            m_inputNames.append(c.destination);
        } else {
            warnUnknown("VelkProcessor::setup", e.tagName());
        }
    }
    // The loop above stops with n on the definition. Without one, n is null here, and everything
    // other than inputs has already been reported as unknown.
    if (!n.isNull()) {
        const QDomElement def = n.toElement();
        // The comparison is exact: "True" or a missing attribute makes the element's text the name
        // of an algorithm file.
        if (def.attribute(QStringLiteral("Inline")) == QLatin1String("true")) {
            for (QDomNode m = def.firstChild(); !m.isNull(); m = m.nextSibling()) {
                if (!m.isElement())
                    continue;
                const QDomElement me = m.toElement();
                if (me.tagName() != QLatin1String("Module")) {
                    warnUnknown("VelkProcessor::setup", me.tagName());
                    continue;
                }
                struct_algmodule module;
                module.name = me.attribute(QStringLiteral("name"));
                module.library = me.attribute(QStringLiteral("library"));
                QDomNode first = me.firstChild();
                if (getModuleInfo(module, first) != 0) {
                    qCritical().noquote() << "VelkProcessor::setup: Failed to read module info for module "
                            + module.name + ".";
                    return -1;
                }
                alg.modules.append(module);
            }
        } else {
            const QString path = def.text().trimmed();
            if (alg.readFromXMLfile(path) != 0) {
                qCritical().noquote() << "VelkProcessor::setup: Failed to read algorithm file '" + path + "'.";
                return -1;
            }
        }
        // The node right after the definition holds the seconds per cycle.
        n = n.nextSibling();
        if (!n.isNull()) {
            if (n.isElement() && n.toElement().tagName() == QLatin1String("SecondsPerCycle")) {
                const QDomElement spc = n.toElement();
                const int num = spc.attribute(QStringLiteral("num")).trimmed().toInt();
                const int den = spc.attribute(QStringLiteral("den")).trimmed().toInt();
                // toInt gives 0 for a missing attribute and for text that is not a number, so this
                // test covers those cases as well as a written zero.
                if (den == 0) {
                    qCritical() << "VelkProcessor::setup: SecondsPerCycle has a zero or missing denominator.";
                    return -1;
                }
                // For example, num 1 and den 2 make a cycle of half a second, which is 125 samples
                // at 250 samples per second.
                secondsPerCycle = RationalI(num, den);
            } else if (n.isElement()) {
                warnUnknown("VelkProcessor::setup", n.toElement().tagName());
            }
            // Steps past the node just examined, known or not, so that the loop below does not
            // report it a second time.
            n = n.nextSibling();
        }
        for (; !n.isNull(); n = n.nextSibling()) {
            if (!n.isElement())
                continue;
            const QDomElement e = n.toElement();
            const QString tag = e.tagName();
            if (tag == QLatin1String("Output")) {
                s_connect c;
                // The two children are read by position, not by tag name: the first holds the
                // module, the second its connector.
                const QDomElement first = e.firstChildElement();
                c.module = first.text();
                c.source = first.nextSiblingElement().text();
                c.destination = e.attribute(QStringLiteral("Name"));
                c.type = e.attribute(QStringLiteral("Type"));
                c.reliabilityOn = reliabilityOf(e);
                alg.addOutput(c);
            } else if (tag == QLatin1String("ModulePath")) {
                setFilePathRoot(e.attribute(QStringLiteral("Path")));
            } else if (tag == QLatin1String("LogFilePath")) {
                // Without m_redirectLog the element is accepted and has no effect. A failed
                // redirection does not stop the reading; it shows in m_errorFlag below.
                if (m_redirectLog)
                    redirectLog(e.attribute(QStringLiteral("FilePath")));
            } else {
                warnUnknown("VelkProcessor::setup", tag);
            }
        }
    }

    if (alg.inputs.isEmpty()) {
        qCritical() << "VelkProcessor::setup: Error - VelkProcessor::setup: No Algorithm Inputs in Algorithm.";
        return -1;
    }
    // The flag can already be set by redirectLog, in which case nothing is loaded. slot_load has
    // no result used here, so its failures are read from the same flag afterwards.
    if (!m_errorFlag)
        slot_load(alg, secondsPerCycle, 2147483647);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::setup: Failed to load algorithm.";
        return -1;
    }
    m_outputsTouched = true;
    // The bare subscript expressions are there for their side effect: they create an empty entry,
    // so that each output is known under its type before data arrives. Single and double precision
    // values go into separate maps but share those for reliability and TSI.
    for (auto it = alg.outputs.constBegin(); it != alg.outputs.constEnd(); ++it) {
        const QString& name = it.key();
        const QString& type = it.value().type;
        m_outputTypes[name] = type;
        if (type == QLatin1String("Marker")) {
            m_outputMarkers[name];
        } else if (type == QLatin1String("TSuBM_FC")) {
            m_outputData[name];
            m_outputReliab[name];
            m_outputTSI[name];
        } else if (type == QLatin1String("TSuBM_DC")) {
            m_outputDataD[name];
            m_outputReliab[name];
            m_outputTSI[name];
        } else if (type == QLatin1String("TSVuBM_FC") || type == QLatin1String("TSVuBM_DC")) {
            if (type == QLatin1String("TSVuBM_FC"))
                m_outputData3D[name];
            else
                m_outputData3DD[name];
            m_outputReliab3D[name];
            // Gives the entry its three elements from the start, all zero while no block has
            // arrived.
            m_outputDims3D[name] = std::vector<int>{0, 0, 0};
            m_outputTSI3D[name];
        } else if (type == QLatin1String("Bin")) {
            m_binStreams[name].count = 0;
        }
    }
    return 0;
}

// Parameters are applied one at a time in document order. The first failure ends the call with -1,
// and those before it stay applied. A processor whose m_errorFlag was set earlier reports failure
// after the first parameter, whatever became of it.
int VelkProcessor::setParameter(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    VelkXMLValidator validator;
    if (validator.validateXMLfile(bytes, schemaPath("setParameter.xsd")) != 0) {
        qCritical() << "VelkProcessor::setParameter: Invalid XML file or -scheme.";
        return -1;
    }
    QDomDocument doc(QStringLiteral("setParameter"));
    QString parseError;
    if (!doc.setContent(bytes, false, &parseError)) {
        qCritical().noquote() << "VelkProcessor::setParameter: Failed to parse string for setParameter :" + parseError
                + ".";
        return -1;
    }
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("Parameter")) {
            warnUnknown("VelkProcessor::setParameter", e.tagName());
            continue;
        }
        QString moduleName = e.attribute(QStringLiteral("ModuleName"));
        // A parameter without a module name is addressed to "Engine".
        if (moduleName.isEmpty())
            moduleName = QStringLiteral("Engine");
        const QString name = e.attribute(QStringLiteral("Name"));
        QString value;
        // An XMLParam child is passed on as markup, its own tag included; otherwise the value is
        // the plain text of the element.
        const QDomElement xmlParam = e.firstChildElement(QStringLiteral("XMLParam"));
        if (!xmlParam.isNull()) {
            QDomDocument valueDoc;
            valueDoc.appendChild(valueDoc.importNode(xmlParam, true));
            value = valueDoc.toString(2);
        } else {
            value = e.text();
        }
        slot_setOnlineParameter(moduleName, name, value);
        if (m_errorFlag) {
            qCritical() << "VelkProcessor::setParameter: Failed to set parameter.";
            return -1;
        }
    }
    return 0;
}
