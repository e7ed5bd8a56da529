#pragma once

// One run of the detector (every start but the detached log check), in the run's library
// libNoctiscanRun.so: parameter checks, the task, the detached log check, the exit code. `argc`
// outlives the run (the application object keeps it).
extern "C" int noctiscanRun(int* argc, char** argv);
