// How the bench's plain programs attach to the embedded database as the detector does: the
// suite's engine configuration beside the program, the detector's user and character set.
#pragma once

#include <ibase.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// Points FIREBIRD at the program's folder (where the suite's firebird.conf lies); false when the
// program's own path cannot be read.
inline bool useProgramsEngineConfiguration()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = '\0';
    if (char* slash = std::strrchr(self, '/'))
        *slash = '\0';
    return setenv("FIREBIRD", self, 1) == 0;
}

// Attaches `file` with the detector's user and character set (UNICODE_FSS, the database driver's).
inline void attachAsDetector(ISC_STATUS* status, const char* file, isc_db_handle* database)
{
    char dpb[64];
    int n = 0;
    dpb[n++] = isc_dpb_version1;
    const char user[] = "SYSDBA";
    dpb[n++] = isc_dpb_user_name;
    dpb[n++] = char(sizeof user - 1);
    std::memcpy(dpb + n, user, sizeof user - 1);
    n += int(sizeof user - 1);
    const char characterSet[] = "UNICODE_FSS";
    dpb[n++] = isc_dpb_lc_ctype;
    dpb[n++] = char(sizeof characterSet - 1);
    std::memcpy(dpb + n, characterSet, sizeof characterSet - 1);
    n += int(sizeof characterSet - 1);
    isc_attach_database(status, 0, file, database, short(n), dpb);
}
