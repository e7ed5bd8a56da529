#pragma once

// The log check of a detached copy: waits `waitMs`, then deletes the named log unless it records
// a critical entry. Only a regular file "Noctiscan_*.log" inside our own Log folder is touched.
// Returns the exit code, or 1 when the check is abandoned (the file cannot be read).
//
// The copy runs after every successful run, so it is written against the C library alone: the
// program starts it without loading the run's libraries.
int runLogCheck(const char* path, unsigned waitMs);
