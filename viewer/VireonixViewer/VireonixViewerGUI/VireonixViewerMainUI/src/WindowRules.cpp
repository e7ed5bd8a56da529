/*
 * Answers questions for the viewer window from plain values and the file system: which listed
 * files are absent, what an error number leads to, whether an error repeats the last admitted one,
 * and how title placeholders are filled. The functions do not call each other, and only
 * ErrorSuppression carries state from one call to the next.
 */
#include <vireonixviewermainuicore/WindowRules.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

namespace {

void appendJoined(QString& text, const QString& separator, const QString& entry)
{
    if (!text.isEmpty())
        text += separator;
    text += entry;
}

} // namespace

bool checkFilesExist(const QStringList& files, QString& missingList, QString& missingText)
{
    QMap<QString, QStringList> byFolder;
    for (const QString& file : files) {
        const QFileInfo info(file);
        byFolder[info.path()].append(info.fileName());
    }
    missingList.clear();
    missingText.clear();
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QDir folder(it.key());
        if (!folder.exists()) {
            // An absent folder gives one line in missingText, while each of its files still goes
            // into missingList, which decides the result.
            appendJoined(missingText, QStringLiteral("\n"), it.key());
            for (const QString& name : it.value())
                appendJoined(missingList, QStringLiteral(", "), folder.filePath(name));
            continue;
        }
        // Names are compared case-sensitively with the folder listing, which leaves out hidden
        // files, so a hidden file counts as missing.
        QSet<QString> present;
        for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
            present.insert(entry.fileName());
        for (const QString& name : it.value()) {
            if (present.contains(name))
                continue;
            appendJoined(missingText, QStringLiteral("\n"), folder.filePath(name));
            appendJoined(missingList, QStringLiteral(", "), folder.filePath(name));
        }
    }
    return missingList.isEmpty();
}

ErrorConsequence errorConsequence(int errorVal)
{
    switch (errorVal) {
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 820:
    case 822:
    case 840:
    case 900:
        return ErrorConsequence::ReturnToPatientManager;
    default:
        // Outside the cases above, 799 ends the viewer and 800 does nothing.
        return errorVal < 800 ? ErrorConsequence::EndViewer : ErrorConsequence::Nothing;
    }
}

bool ErrorSuppression::admit(int errorVal, const QString& id)
{
    // Only a remembered error suppresses: an empty id matches nothing.
    const bool sameValue = remembered && errorVal == lastErrorValue;
    const bool sameId = remembered && !id.isEmpty() && id == lastErrorID;
    if (sameValue || sameId)
        return false;
    // A rejected error leaves the memory as it was: after (5, "a"), (5, "b") is rejected, yet (6,
    // "b") is then admitted.
    remembered = true;
    lastErrorValue = errorVal;
    lastErrorID = id;
    return true;
}

void ErrorSuppression::reset()
{
    remembered = false;
    lastErrorValue = 0;
    lastErrorID.clear();
}

QString patientTitleText(QString appendix, const QString& namePrefix, const QString& idPrefix)
{
    appendix.replace(QStringLiteral("__PATN__"), namePrefix);
    appendix.replace(QStringLiteral("__PATID__"), idPrefix);
    return appendix;
}
