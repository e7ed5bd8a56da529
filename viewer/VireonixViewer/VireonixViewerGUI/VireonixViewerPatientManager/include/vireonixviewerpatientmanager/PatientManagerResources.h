#pragma once

// Registers the patient manager's images (idempotent); the widgets call it when they are built.
void initPatientManagerResources();
