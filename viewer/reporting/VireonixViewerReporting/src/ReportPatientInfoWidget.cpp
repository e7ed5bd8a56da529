/*
 * Fills a form's labels with one patient's master data for a report and reads the shown texts back
 * for other users. init() must succeed first: it stores the query handler and finds the labels by
 * object name, and refreshView() then writes to them without further null checks. refreshView()
 * takes the personal data from the database handler and the recording start from the patients
 * watcher, and derives the age, the seizure types and the implant pictures from them. The getters
 * read the labels, so the labels themselves hold the state that is passed on.
 */
#include <vireonixviewerreporting/ReportPatientInfoWidget.h>

#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>
#include <vireonixviewerreportingcore/ReportingResources.h>
#include <vireonixviewerpatientmanager/PatientManagerResources.h>

#include <dbwatcher/DBPatientsWatcher.h>

#include <QDebug>
#include <QLabel>

namespace {

// A null label gives an empty string, which spares the getters their own check.
QString labelText(const QLabel* label)
{
    return label ? label->text() : QString();
}

} // namespace

// The order of sexTexts is the numeric code from the database: 0 unselected, 1 female, 2 male.
// refreshView() indexes the list with that code, so the entries must not be reordered. They are
// translated once, here, and do not follow a later change of language.
ReportPatientInfoWidget::ReportPatientInfoWidget(QWidget* parent)
    : QWidget(parent), sexTexts{tr("unselected"), tr("female"), tr("male")}
{
    initReportingResources();
    initPatientManagerResources();
}

// The handler's pointer is kept, so it must stay valid for later refreshView() calls. A null
// handler is not rejected here but makes refreshView() return false.
bool ReportPatientInfoWidget::init(ReportDatabaseQueryHandler* queryHandler)
{
    databaseQueryHandler = queryHandler;
    if (!initializeWidgets()) {
        qCritical().noquote() << "ReportPatientInfoWidget::init(): Function initializeWidgets() returned with error.";
        return false;
    }
    return true;
}

bool ReportPatientInfoWidget::initializeWidgets()
{
    // targets and names are parallel arrays: entry i of one belongs to entry i of the other. A new
    // label needs an entry at the same position in both and a higher loop bound.
    QLabel** const targets[] = {&reportForPatientIdTitleLbl, &pInfoNameLbl,        &pInfoDateOfBirthLbl,
                                &pInfoAgeAtStudyTimeLbl,     &pInfoSexLbl,         &pInfoThreatingPhysicianLbl,
                                &pInfoImplantIDLbl,          &pInfoLocationLbl,    &qInfoLocationIconLbl,
                                &pInfoSeizureTypeLbl};
    const char* const names[] = {"reportForPatientIdTitleLbl", "pInfoNameLbl",        "pInfoDateOfBirthLbl",
                                 "pInfoAgeAtStudyTimeLbl",     "pInfoSexLbl",         "pInfoThreatingPhysicianLbl",
                                 "pInfoImplantIDLbl",          "pInfoLocationLbl",    "qInfoLocationIconLbl",
                                 "pInfoSeizureTypeLbl"};
    for (int i = 0; i < 10; ++i) {
        *targets[i] = findChild<QLabel*>(QString::fromLatin1(names[i]));
        // The first missing label ends the search, which leaves the members after it unassigned.
        // That is why the form's child labels have to exist before init() runs.
        if (!*targets[i]) {
            qCritical().noquote() << "ReportPatientInfoWidget::initializeWidgets(): findChild<OBJ> returned with NULL.";
            return false;
        }
        // The texts come from the database: never read as markup.
        if (*targets[i] != qInfoLocationIconLbl)
            (*targets[i])->setTextFormat(Qt::PlainText);
    }
    reportForPatientIdTitleLbl->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12pt;"));
    return true;
}

// The unnamed parameters, a number and four dates, have no effect here: the content depends on the
// patient alone. Both failure exits come before the first setText(), so a failed call leaves the
// previous content standing.
bool ReportPatientInfoWidget::refreshView(DBPatientsWatcher* patientsWatcher, int patientID, int, QDate, QDate, QDate,
                                          QDate)
{
    if (!patientsWatcher) {
        qCritical().noquote() << "ReportPatientInfoWidget::refreshView() - the patients watcher (dbPatientsWatcher) is "
                                 "NULL.";
        return false;
    }
    QString label, lastName, firstName, birthDate, physician, implantID, comment, seizureTypes;
    int sex = 0;
    ImplantLocation location = IMPLANT_LOCATION_UNKNOWN;
    ImplantOrientation orientation{};
    if (!databaseQueryHandler
        || !databaseQueryHandler->selectPatientPersonalData(patientID, label, lastName, firstName, birthDate, sex,
                                                            physician, implantID, location, orientation, comment,
                                                            seizureTypes)) {
        qCritical().noquote() << "ReportPatientInfoWidget::refreshView() - Function "
                                 "databaseQueryHandler.selectPatientPersonalData() returned with error.";
        return false;
    }
    const std::vector<s_fileInfo> files = patientsWatcher->getPatientFileList(patientID, true, true);
    QDate recordingStart;
    // The first entry of the list supplies the start, so the result depends on the order in which
    // the watcher returns the files. Special time values such as not-a-date-time have no calendar
    // date and leave recordingStart invalid, which later empties the age.
    if (!files.empty() && !files.front().startTime.is_special()) {
        const auto d = files.front().startTime.date();
        recordingStart = QDate(int(d.year()), int(d.month()), int(d.day()));
    }

    // The label has priority over the name: with label 17 the title reads "Report for patient ID
    // 17", and the first and last name appear only when the label is empty.
    reportForPatientIdTitleLbl->setText(tr("Report for ")
                                        + (label.isEmpty() ? firstName + QLatin1Char(' ') + lastName
                                                           : QStringLiteral("patient ID ") + label));
    pInfoNameLbl->setText(firstName + QLatin1Char(' ') + lastName);
    pInfoDateOfBirthLbl->setText(birthDate);

    // Without a valid birth date or recording the age is left empty.
    const QDate born = QDate::fromString(birthDate, QStringLiteral("yyyy-MM-dd"));
    QString age;
    if (born.isValid() && recordingStart.isValid()) {
        // Counts completed years, so one is taken off while the birthday is still ahead in the
        // recording year. Born 1990-06-15 and recorded 2020-06-14 gives 30 - 1 = 29; one day later
        // it gives 30.
        int years = recordingStart.year() - born.year();
        if (recordingStart.month() < born.month()
            || (recordingStart.month() == born.month() && recordingStart.day() < born.day()))
            --years;
        age = QString::number(years);
    }
    pInfoAgeAtStudyTimeLbl->setText(age);

    // A value outside the three choices is not given: shown as not selected, never as the
    // form's text or the previous patient's.
    pInfoSexLbl->setText(sexTexts.at(sex >= 0 && sex <= 2 ? sex : 0));
    // The stored word "unselected" is a marker and gets translated; any other value is shown
    // exactly as stored.
    pInfoThreatingPhysicianLbl->setText(physician == QLatin1String("unselected") ? tr("unselected") : physician);
    pInfoImplantIDLbl->setText(implantID);

    // Each type is searched for as a case-sensitive part of the stored string, so several can
    // apply: "Generalized;Focal" becomes "focal, generalized", in the order of the checks. Without
    // a match the list stays empty and the label is cleared.
    QStringList types;
    if (seizureTypes.contains(QLatin1String("Focal")))
        types << tr("focal");
    if (seizureTypes.contains(QLatin1String("Generalized")))
        types << tr("generalized");
    if (seizureTypes.contains(QLatin1String("Unknown")))
        types << tr("unknown");
    pInfoSeizureTypeLbl->setText(types.join(QStringLiteral(", ")));

    const int side = int(location);
    if (side == 0)
        pInfoLocationLbl->setText(tr("Unknown"));
    else if (side == 1)
        pInfoLocationLbl->setText(tr("Left"));
    else if (side == 2)
        pInfoLocationLbl->setText(tr("Right"));
    // An unknown side shares the left-hand pictures, while the text label still says Unknown.
    const QString sideName = side == 0 || side == 1 ? QStringLiteral("left") : QStringLiteral("right");
    // The two picture sets count differently: the icon name uses k from 0, the report page uses k
    // + 1. For the right side and k = 3 this gives implantlocation_right_3.png and
    // headwithimplant_Page_4_right.png.
    const int k = int(orientation);
    if (k >= 0 && k <= 5) {
        implantLocationIcon = QPixmap(
            QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/implantlocIcons/implantlocation_%1_%2.png")
                .arg(sideName)
                .arg(k));
        implantPicturePath =
            QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/headwithimplant_Page_%1_%2.png").arg(k + 1).arg(sideName);
    }
    qInfoLocationIconLbl->setPixmap(implantLocationIcon);
    return true;
}

// The getters return what the label shows at the moment, in its translated form. Before the first
// successful refreshView() that is whatever text the form came with.
QString ReportPatientInfoWidget::getAgeAtStudyTimeText() const { return labelText(pInfoAgeAtStudyTimeLbl); }
QString ReportPatientInfoWidget::getDateOfBirthText() const { return labelText(pInfoDateOfBirthLbl); }
QString ReportPatientInfoWidget::getImplantIDText() const { return labelText(pInfoImplantIDLbl); }
QString ReportPatientInfoWidget::getImplantLocationText() const { return labelText(pInfoLocationLbl); }
QString ReportPatientInfoWidget::getSeizureTypeText() const { return labelText(pInfoSeizureTypeLbl); }
QString ReportPatientInfoWidget::getSexText() const { return labelText(pInfoSexLbl); }
QString ReportPatientInfoWidget::getTreatingPhysicianText() const { return labelText(pInfoThreatingPhysicianLbl); }
