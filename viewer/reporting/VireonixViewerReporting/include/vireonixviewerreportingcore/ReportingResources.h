#pragma once

// Registers the reporting pictures (arrows, heads with implant) once per process.
void initReportingResources();
