#pragma once

// The main window's rules that need no widgets: the check of a recording's files, the error
// sink's suppression and consequences, and the patient part of the title.

#include <QString>
#include <QStringList>

// True when every file exists. Otherwise `missingText` names, one per line, each missing file
// by its full path and each missing folder once by its path; `missingList` joins the full path
// of every missing file with ", ". Folders are visited in ascending order of their path; names
// are compared case-sensitively.
bool checkFilesExist(const QStringList& files, QString& missingList, QString& missingText);

// What the window does after an error value, whether or not its message was shown.
enum class ErrorConsequence { ReturnToPatientManager, EndViewer, Nothing };
ErrorConsequence errorConsequence(int errorVal);

// The last error the window reported; an error of the same value or the same (non-empty) id is
// not shown again until reset.
class ErrorSuppression
{
public:
    // True when the error is to be shown; it is then remembered.
    bool admit(int errorVal, const QString& id);
    void reset();
    int lastValue() const { return lastErrorValue; }
    QString lastId() const { return lastErrorID; }

private:
    bool remembered = false;
    int lastErrorValue = 0;
    QString lastErrorID;
};

// The patient text of the title: the appendix with its name and label markers replaced by the
// given (translated) prefixes.
QString patientTitleText(QString appendix, const QString& namePrefix, const QString& idPrefix);
