#pragma once

// The pictures of the settings forms (logo, calibration square) live in this static library:
// registered once before a form is built.
void initGeneralSettingsResources();
