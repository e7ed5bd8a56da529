#pragma once

// The page's children as the main window's form lays them out (object names, types, grid
// positions, selector items), built by hand for the tests.

#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include <memory>

class AdditionalOptionsWidget;
class DataInformationWidget;
class PatientDetailsWidget;
class PatientInformationWidget;

namespace vx::test {

// Fills a details pane with the three boxes, the title label and the toggle button.
void buildDetailsPane(PatientDetailsWidget* details);
// The whole page: search row, table and details pane.
std::unique_ptr<PatientManagerWidget> buildPatientPage();

} // namespace vx::test
