/*
 * Builds the patient page's widget tree by hand, giving widgets the object names by which they can
 * be looked up. buildPatientPage() makes the search row, the table and the details pane, and hands
 * the pane to buildDetailsPane(), which creates three boxes and has a helper fill each. Nearly
 * every widget comes from named(), which ties it to its parent, so deleting the page deletes the
 * tree. No signals are connected and no patient data is filled in here.
 */
#include "PatientPageForm.h"

#include <vireonixviewerpatientmanager/AdditionalOptionsWidget.h>
#include <vireonixviewerpatientmanager/CommentTextEdit.h>
#include <vireonixviewerpatientmanager/ConsentAreaWidget.h>
#include <vireonixviewerpatientmanager/DataInformationWidget.h>
#include <vireonixviewerpatientmanager/FocusComboBox.h>
#include <vireonixviewerpatientmanager/FocusLineEdit.h>
#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>
#include <vireonixviewerpatientmanager/PatientDetailsWidget.h>
#include <vireonixviewerpatientmanager/PatientInformationWidget.h>
#include <vireonixviewerpatientmanager/PatientsTableView.h>
#include <vireonixviewerpatientmanager/SeizureTypePatientInfoWidget.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx::test {

namespace {

// Creates a child of the given type under an object name. The parent owns it, so callers keep the
// pointer only to place the widget or set it up further.
template <class W>
W* named(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    // Decided at compile time, because types such as QWidget have no setText(). A text passed for
    // a type that is neither label nor button is silently ignored.
    if constexpr (std::is_base_of_v<QLabel, W> || std::is_base_of_v<QAbstractButton, W>)
        if (!text.isEmpty())
            w->setText(text);
    return w;
}

// Grid columns: 0 holds the caption, 1 the value shown, 2 the editor and 4 the edit button, while
// 3 stays free. Rows 0 to 6 come from the table, rows 7 to 9 are placed one by one.
void buildInformation(PatientInformationWidget* box)
{
    box->setTitle(QStringLiteral("Patient information"));
    auto* outer = new QVBoxLayout(box);
    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("patInfoLayout"));
    outer->addLayout(grid);
    // The text is what the user reads; the other three fields are object names.
    struct Row
    {
        const char* caption;
        const char* text;
        const char* value;
        const char* button;
    };
    // The order sets the grid rows, and the editors below are placed by fixed row numbers. Birth
    // date is the fourth entry, so its editor goes to row 3; moving an entry means moving its
    // editor too.
    const Row rows[] = {{"patientIDDescLbl", "Patient ID:", "patientIDLbl", "patIDEditBtn"},
                        {"lastNameDescLbl", "Last name:", "lastNameLbl", "lastNameEditBtn"},
                        {"firstNameDescLbl", "First name:", "firstNameLbl", "firstNameEditBtn"},
                        {"birthDateDescLbl", "Birth date:", "birthDateLbl", "birthDateEditBtn"},
                        {"sexDescLbl", "Sex:", "sexLbl", "sexEditBtn"},
                        {"seizureTypes", "Seizure type(s):", "seizureTypeLabel", "seizureTypeEditBtn"},
                        {"treatmentPhysicianDescLbl", "Treating physician:", "treatmentPhysicianLbl",
                         "treatingPhysicianEditBtn"}};
    int r = 0;
    for (const Row& row : rows) {
        grid->addWidget(named<QLabel>(box, row.caption, QString::fromLatin1(row.text)), r, 0);
        // Created without text; the caption beside it is the one that gets its wording here.
        grid->addWidget(named<QLabel>(box, row.value), r, 1);
        auto* edit = named<QPushButton>(box, row.button, QStringLiteral("edit"));
        edit->setFlat(true);
        grid->addWidget(edit, r, 4);
        ++r;
    }
    grid->addWidget(named<FocusLineEdit>(box, "patientIDLineEdit"), 0, 2);
    grid->addWidget(named<FocusLineEdit>(box, "lastNameLineEdit"), 1, 2);
    grid->addWidget(named<FocusLineEdit>(box, "firstNameLineEdit"), 2, 2);
    auto* birth = named<FocusLineEdit>(box, "birthDateLineEdit");
    // The zeros in the mask allow digits without requiring them, and the hyphens are fixed, so an
    // untouched field returns "--" and not an empty string.
    birth->setInputMask(QStringLiteral("0000-00-00"));
    grid->addWidget(birth, 3, 2);
    auto* sex = named<FocusComboBox>(box, "sexCmb");
    // The placeholder comes first, so it is the current entry once the list is filled: 0 is
    // unselected, 1 female, 2 male.
    sex->addItems({QStringLiteral("unselected"), QStringLiteral("female"), QStringLiteral("male")});
    grid->addWidget(sex, 4, 2);
    // The check boxes are children of this widget and not of the box, so they are shown, hidden
    // and disabled together with it.
    auto* seizure = named<SeizureTypePatientInfoWidget>(box, "seizureTypesWidget");
    auto* seizureRow = new QHBoxLayout(seizure);
    seizureRow->addWidget(named<QCheckBox>(seizure, "focalCheckBox", QStringLiteral("focal")));
    seizureRow->addWidget(named<QCheckBox>(seizure, "generalizedCheckBox", QStringLiteral("generalized")));
    seizureRow->addWidget(named<QCheckBox>(seizure, "unknownCheckBox", QStringLiteral("unknown")));
    grid->addWidget(seizure, 5, 2);
    auto* physician = named<FocusComboBox>(box, "treatmentPhysicianCmb");
    // Editable, so a name that is not in the list can be typed; the list starts with the
    // placeholder alone.
    physician->setEditable(true);
    physician->addItem(QStringLiteral("unselected"));
    grid->addWidget(physician, 6, 2);
    grid->addWidget(named<QLabel>(box, "implantIDDescLbl", QStringLiteral("Implant serial no.: ")), 7, 0);
    // The serial number is for display only: this row gets neither an editor nor an edit button.
    grid->addWidget(named<QLabel>(box, "implantIDLbl"), 7, 1);
    grid->addWidget(named<QLabel>(box, "implantLocationDescLbl", QStringLiteral("Location:")), 8, 0);
    // Text and icon share one container, so both fit into the value column and can be switched
    // together against the picker in column 2.
    auto* view = named<QWidget>(box, "implantLocationViewWidget");
    auto* viewRow = new QHBoxLayout(view);
    viewRow->addWidget(named<QLabel>(view, "implantLocationLbl"));
    viewRow->addWidget(named<QLabel>(view, "implantOrientationIconLbl"));
    grid->addWidget(view, 8, 1);
    grid->addWidget(named<ImplantLocationWidget>(box, "implantLocationWidget"), 8, 2);
    auto* edit = named<QPushButton>(box, "implantLocationEditBtn", QStringLiteral("edit"));
    edit->setFlat(true);
    grid->addWidget(edit, 8, 4);
    grid->addWidget(named<QPushButton>(box, "moreDeviceInfoBtn", QStringLiteral("List of Halden devices")), 9, 1);

    outer->addWidget(named<QLabel>(box, "commentDescLbl", QStringLiteral("Comment:")));
    auto* comment = named<CommentTextEdit>(box, "commentTextEdit");
    // Keeps the comment field to a few lines, so it does not take the height the grid needs.
    comment->setMaximumHeight(60);
    outer->addWidget(comment);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(named<QToolButton>(box, "openPatientBtn", QStringLiteral("Open EEG")));
    buttons->addWidget(named<QToolButton>(box, "generateReportBtn", QStringLiteral("Open Report")));
    // The one button in this row without a text; its caption has to be set elsewhere.
    buttons->addWidget(named<QToolButton>(box, "connectionBtn"));
    buttons->addWidget(named<QToolButton>(box, "importManuallyBtn", QStringLiteral("Import manually")));
    buttons->addWidget(named<QToolButton>(box, "exportToEDFBtn", QStringLiteral("Export EDF")));
    outer->addLayout(buttons);
}

void buildDataInformation(DataInformationWidget* box)
{
    box->setTitle(QStringLiteral("Data information"));
    auto* outer = new QVBoxLayout(box);
    auto* grid = new QGridLayout();
    // Each pair holds the visible caption and the object name of the value label beside it.
    const char* const captions[][2] = {{"Start of recording:", "startRecordingTimeLbl"},
                                       {"Current end of recording:", "endRecordingTimeLbl"},
                                       {"Available amount of data:", "availableAmountDataLbl"},
                                       {"New data since last review:", "newDataSinceReviewLbl"},
                                       {"Reviewed until:", "dateOfLastReviewLbl"}};
    // The bound has to match the number of pairs above.
    for (int i = 0; i < 5; ++i) {
        // Captions that need no lookup are created directly and carry no object name.
        grid->addWidget(new QLabel(QString::fromLatin1(captions[i][0]), box), i, 0);
        grid->addWidget(named<QLabel>(box, captions[i][1]), i, 1);
    }
    outer->addLayout(grid);
    auto* legend = new QHBoxLayout();
    // An empty label in front of the legend text, left without picture or colour here.
    legend->addWidget(named<QLabel>(box, "dataAnalyzedLegendLbl"));
    legend->addWidget(new QLabel(QStringLiteral("data analyzed"), box));
    legend->addStretch();
    outer->addLayout(legend);
    // Plot, arrows and zoom list belong to this container, so hiding it hides the whole overview
    // at once.
    auto* overview = named<QWidget>(box, "patientDataOverviewWidget");
    auto* overviewLayout = new QVBoxLayout(overview);
    overviewLayout->addWidget(named<VireonixPlotGlobalTime>(overview, "patientDataOverviewPlot"));
    // The stretches on both sides keep the zoom list in the middle and push the arrows to the
    // edges.
    auto* zoomRow = new QHBoxLayout();
    zoomRow->addWidget(named<QPushButton>(overview, "patientDataOverviewLeftBtn", QStringLiteral("<")));
    zoomRow->addStretch();
    zoomRow->addWidget(named<QLabel>(overview, "patientDataOverviewZoomDescLbl", QStringLiteral("Zoom:")));
    auto* zoom = named<QComboBox>(overview, "patientDataOverviewZoomDropDown");
    // Ordered from the longest span to the shortest. Filling an empty list selects its first
    // entry, so the zoom starts at 12 months, and code that works with the index depends on this
    // order.
    zoom->addItems({QStringLiteral("12 months"), QStringLiteral("6 months"), QStringLiteral("3 months"),
                    QStringLiteral("2 months"), QStringLiteral("4 weeks"), QStringLiteral("2 weeks"),
                    QStringLiteral("1 week")});
    zoomRow->addWidget(zoom);
    zoomRow->addStretch();
    zoomRow->addWidget(named<QPushButton>(overview, "patientDataOverviewRightBtn", QStringLiteral(">")));
    overviewLayout->addLayout(zoomRow);
    outer->addWidget(overview);
}

void buildAdditionalOptions(AdditionalOptionsWidget* box)
{
    box->setTitle(QStringLiteral("Additional options"));
    auto* outer = new QVBoxLayout(box);
    // Label and button are children of the consent area, so a lookup from that widget finds them
    // and its visibility covers both.
    auto* consent = named<ConsentAreaWidget>(box, "consentAreaWidget");
    auto* consentRow = new QHBoxLayout(consent);
    consentRow->addWidget(new QLabel(QStringLiteral("Data to Halden:"), consent));
    consentRow->addWidget(named<QLabel>(consent, "routDataToClinicConsentLbl"));
    consentRow->addWidget(named<QPushButton>(consent, "withdrawRouteDataConsentBtn", QStringLiteral("Withdraw")));
    outer->addWidget(consent);
    // Sits outside the consent area, directly in the box, so it does not follow that area's
    // visibility.
    outer->addWidget(named<QToolButton>(box, "sendSystemLogBtn", QStringLiteral("Request system report")));
}

} // namespace

// Expects a pane that has no layout yet, since Qt refuses to install a second one on the same
// widget.
void buildDetailsPane(PatientDetailsWidget* details)
{
    auto* layout = new QVBoxLayout(details);
    auto* title = named<QLabel>(details, "detailsPatientDescLbl");
    // Reserves the title's height while it is still empty, so the boxes below need not move when a
    // name appears.
    title->setMinimumHeight(24);
    layout->addWidget(title);
    auto* information = new PatientInformationWidget(details);
    information->setObjectName(QStringLiteral("patientInformationWidget"));
    buildInformation(information);
    layout->addWidget(information);
    auto* data = new DataInformationWidget(details);
    data->setObjectName(QStringLiteral("dataInformationWidget"));
    buildDataInformation(data);
    layout->addWidget(data);
    auto* toggle = named<QPushButton>(details, "showAdditionalOptionsBtn", QStringLiteral("Show additional options"));
    // Checkable, so the button itself keeps whether the options are open. The options box is not
    // hidden here.
    toggle->setCheckable(true);
    layout->addWidget(toggle);
    auto* options = new AdditionalOptionsWidget(details);
    options->setObjectName(QStringLiteral("additionalOptionsWidget"));
    buildAdditionalOptions(options);
    layout->addWidget(options);
    // Takes up the spare height, so the boxes stay together at the top.
    layout->addStretch();
}

// The page has no parent and belongs to the caller through the returned pointer.
std::unique_ptr<PatientManagerWidget> buildPatientPage()
{
    auto page = std::make_unique<PatientManagerWidget>(nullptr);
    page->setObjectName(QStringLiteral("patientManagerWidget"));
    auto* layout = new QVBoxLayout(page.get());
    auto* top = new QHBoxLayout();
    top->addWidget(named<QToolButton>(page.get(), "createPatientBtn", QStringLiteral("Create new patient")));
    auto* columns = named<QToolButton>(page.get(), "selectColumns", QStringLiteral("Select..."));
    // In this mode the arrow part opens a menu while the rest of the button still works as a
    // normal click; no menu is attached here.
    columns->setPopupMode(QToolButton::MenuButtonPopup);
    top->addWidget(columns);
    top->addWidget(named<QLineEdit>(page.get(), "searchLineEdit"));
    top->addWidget(named<QPushButton>(page.get(), "clearSearchBtn", QStringLiteral("Clear search")));
    layout->addLayout(top);
    auto* body = new QHBoxLayout();
    auto* table = new PatientsTableView(page.get());
    table->setObjectName(QStringLiteral("patientsTableView"));
    // Table and details share the width 3 to 2: of 1000 pixels to spare, roughly 600 go to the
    // table and 400 to the pane, as far as their size limits allow.
    body->addWidget(table, 3);
    auto* details = new PatientDetailsWidget(page.get());
    details->setObjectName(QStringLiteral("patientDetailsWidget"));
    buildDetailsPane(details);
    body->addWidget(details, 2);
    layout->addLayout(body);
    return page;
}

} // namespace vx::test
