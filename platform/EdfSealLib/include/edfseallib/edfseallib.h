#ifndef EDFSEALLIB_EDFSEALLIB_H
#define EDFSEALLIB_EDFSEALLIB_H

/*
 * Reading and writing of encrypted EDF/BDF recordings (".edfe"). The container format is
 * described in FORMAT.md beside this library. The reading functions mirror a plain EDF
 * library: open a file, seek, rewind and read digital samples per signal, fetch annotations,
 * close. At most EDFSEAL_MAX_OPEN_FILES files are open per process; opening and closing is
 * serialised internally, reading one handle from several threads at once is not supported.
 *
 * The key is the per-installation 256-bit key; the caller sets it with edfseal_set_key()
 * before opening a file. This header compiles as C.
 */

#include <stdint.h>
#include <stdio.h>

#include <edfseallib/api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EDFSEAL_MAX_OPEN_FILES 64
#define EDFSEAL_MAX_SIGNALS 640
#define EDFSEAL_KEY_BYTES 32
#define EDFSEAL_NONCE_BYTES 16
#define EDFSEAL_ANNOTATION_TEXT_BYTES 513

/* File types, in the header's filetype field after a successful open. */
#define EDFSEAL_FILETYPE_EDF 0
#define EDFSEAL_FILETYPE_EDFPLUS 1
#define EDFSEAL_FILETYPE_BDF 2
#define EDFSEAL_FILETYPE_BDFPLUS 3

/* Annotation modes of edfopen_file_readonly_cpp. */
#define EDFSEAL_DO_NOT_READ_ANNOTATIONS 0
#define EDFSEAL_READ_ANNOTATIONS 1

/* Negative codes in the header's filetype field after a failed open, and results of the
 * writer functions. */
#define EDFSEAL_MALLOC_ERROR (-1)          /* out of memory */
#define EDFSEAL_NO_SUCH_FILE (-2)          /* no file handle or path given */
#define EDFSEAL_FORMAT_ERRORS (-3)         /* the decrypted content is not EDF(+)/BDF(+) */
#define EDFSEAL_TOO_MANY_FILES (-4)        /* EDFSEAL_MAX_OPEN_FILES already open */
#define EDFSEAL_READ_ERROR (-5)            /* the file could not be read */
#define EDFSEAL_ALREADY_OPENED (-6)        /* the same path is already open */
#define EDFSEAL_INVALID_ARGUMENT (-7)      /* a null pointer or a value out of range */
#define EDFSEAL_WRITE_ERROR (-8)           /* the output could not be written */
#define EDFSEAL_DISCONTINUOUS (-10)        /* EDF+D / BDF+D */
#define EDFSEAL_NOT_SEALED (-20)           /* no encrypted-EDF container (foreign file) */
#define EDFSEAL_UNSUPPORTED_VERSION (-21)  /* container of a newer format version */
#define EDFSEAL_WRONG_KEY (-22)            /* intact container, enciphered with another key */
#define EDFSEAL_DAMAGED (-23)              /* truncated, or a header or data chunk fails its check */
#define EDFSEAL_NO_KEY (-24)               /* edfseal_set_key() was not called */
#define EDFSEAL_CRYPTO_ERROR (-25)         /* the cipher library failed */

/* One signal of the open file (annotation signals are not listed). 240 bytes. */
struct edf_param_struct_decrypt {
  char label[17];           /* 0: trimmed label */
  char reserved0[7];        /* 17 */
  int64_t smp_in_file;      /* 24: samples of this signal in the file */
  char phys_max[9];         /* 32: physical maximum as it stands in the header, trimmed */
  char phys_min[9];         /* 41: physical minimum, trimmed */
  char reserved1[2];        /* 50 */
  int32_t dig_max;          /* 52 */
  int32_t dig_min;          /* 56 */
  int32_t smp_in_datarecord; /* 60 */
  char physdimension[9];    /* 64 */
  char prefilter[81];       /* 73 */
  char transducer[81];      /* 154 */
  char reserved2[5];        /* 235 */
};

/* Header of an open file, filled by edfopen_file_readonly_cpp. 154448 bytes. */
struct edf_hdr_struct_decrypt {
  int32_t handle;               /* 0: -1 when no file is open */
  int32_t filetype;             /* 4: EDFSEAL_FILETYPE_* or a negative code after a failed open */
  int32_t edfsignals;           /* 8: signals, annotation signals not counted */
  int32_t annotation_signals;   /* 12: annotation signals of the file */
  int64_t file_duration;        /* 16: 100 ns units */
  int32_t startdate_day;        /* 24 */
  int32_t startdate_month;      /* 28 */
  int32_t startdate_year;       /* 32 */
  int32_t reserved0;            /* 36 */
  int64_t starttime_subsecond;  /* 40: 100 ns units */
  int32_t starttime_second;     /* 48 */
  int32_t starttime_minute;     /* 52 */
  int32_t starttime_hour;       /* 56 */
  char patient[81];             /* 60: local patient field (EDF/BDF; empty for EDF+/BDF+) */
  char recording[81];           /* 141: local recording field (EDF/BDF; empty for EDF+/BDF+) */
  char patientcode[81];         /* 222: EDF+ patient subfields */
  char gender[16];              /* 303 */
  char birthdate[16];           /* 319 */
  char patient_name[81];        /* 335 */
  char patient_additional[81];  /* 416 */
  char admincode[81];           /* 497: EDF+ recording subfields */
  char technician[81];          /* 578 */
  char equipment[81];           /* 659 */
  char recording_additional[81]; /* 740 */
  char reserved1[3];            /* 821 */
  int64_t datarecord_duration;  /* 824: 100 ns units */
  int64_t datarecords_in_file;  /* 832 */
  int64_t annotations_in_file;  /* 840 */
  struct edf_param_struct_decrypt signalparam[EDFSEAL_MAX_SIGNALS]; /* 848 */
};

/* One annotation. */
struct edf_annotation_struct_decrypt {
  int64_t onset;     /* 0: 100 ns units, relative to the start time without its sub-second part */
  int64_t duration;  /* 8: 100 ns units, -1 when the annotation has none */
  char reserved[8];  /* 16 */
  char annotation[EDFSEAL_ANNOTATION_TEXT_BYTES]; /* 24: UTF-8, NUL-terminated */
};

/* Sets the process-wide key used by the following opens (32 bytes). 0, or
 * EDFSEAL_INVALID_ARGUMENT for a null key. */
EDFSEALLIB_API int edfseal_set_key(const unsigned char* key);

/* Parses 64 hexadecimal digits (surrounding white space allowed) into a 32-byte key.
 * 0, or EDFSEAL_INVALID_ARGUMENT. */
EDFSEALLIB_API int edfseal_parse_key_hex(const char* text, unsigned char* key);

/* A short English text for a code of this header ("" for 0 and unknown codes). */
EDFSEALLIB_API const char* edfseal_error_text(int code);

/* Opens `file` (opened by the caller in mode "rb"; the library neither closes it nor moves
 * it while no call of the library runs). `path` (UTF-8) names the file for the
 * already-open check. Checks the container, its key and every data chunk, then parses the
 * EDF/BDF header and, with EDFSEAL_READ_ANNOTATIONS, every annotation. Success: filetype
 * 0..3 and handle >= 0; failure: a negative code in filetype, handle -1. Returns 0 or the
 * negative code. */
EDFSEALLIB_API int edfopen_file_readonly_cpp(const char* path, FILE* file,
                                             struct edf_hdr_struct_decrypt* hdr,
                                             int read_annotations);

/* Reads up to n digital samples of signal `edfsignal` from its current position into buf
 * (EDF 16-bit and BDF 24-bit values, sign-extended). Returns the number read (fewer or 0
 * at the end of the signal), -1 for an invalid handle, signal or count, or for a chunk that
 * fails its check or cannot be read. */
EDFSEALLIB_API int edfread_digital_samples_cpp(int handle, int edfsignal, int n, int* buf);

/* Reads up to n digital samples of each of the nsignals signals (equal samples per data
 * record) from sample `first` on (clamped to 0 and the signal's length) into bufs[j]; each
 * signal's position ends behind the samples read. Returns the number read per signal, or -1
 * for an invalid handle, signal or count, signals of unequal record layout, or a chunk that
 * fails its check or cannot be read. */
EDFSEALLIB_API int64_t edfread_digital_block_cpp(int handle, const int* edfsignals,
                                                 int nsignals, int64_t first, int64_t n,
                                                 int* const* bufs);

/* Moves the sample position of a signal: whence 0 from the start, 1 from the current
 * position, 2 from the end; clamped to 0 and the signal's length. Returns the new position,
 * or -1 for an invalid handle, signal or whence. */
EDFSEALLIB_API int64_t edfseek_cpp(int handle, int edfsignal, int64_t offset, int whence);

/* Sets the sample position of a signal to 0. */
EDFSEALLIB_API void edfrewind_cpp(int handle, int edfsignal);

/* Fills `annot` with annotation n (0-based, file order) read at open. 0, or -1 for an
 * invalid handle or index. */
EDFSEALLIB_API int edf_get_annotation_cpp(int handle, int n,
                                          struct edf_annotation_struct_decrypt* annot);

/* Releases the handle; the caller closes its FILE afterwards. 0, or -1 for an invalid
 * handle. */
EDFSEALLIB_API int edfclose_file_cpp(int handle);

/* Writer: enciphers `length` bytes of an EDF/BDF file into `out` (opened "wb") with `key`.
 * `nonce` (EDFSEAL_NONCE_BYTES) makes the output reproducible, e.g. for fixtures; pass NULL
 * for a fresh random nonce, which every real file needs (a nonce must never be used twice
 * with one key). The content is not checked. 0 or a negative code. */
EDFSEALLIB_API int edfseal_write_stream(const unsigned char* plain, int64_t length,
                                        const unsigned char* key, const unsigned char* nonce,
                                        FILE* out);

/* Writer on paths (UTF-8): enciphers the file at plain_path into sealed_path. */
EDFSEALLIB_API int edfseal_seal_file(const char* plain_path, const char* sealed_path,
                                     const unsigned char* key, const unsigned char* nonce);

/* Checks and deciphers the file at sealed_path into plain_path (the plain EDF bytes).
 * 0 or a negative code (EDFSEAL_NOT_SEALED, EDFSEAL_WRONG_KEY, EDFSEAL_DAMAGED, ...). */
EDFSEALLIB_API int edfseal_unseal_file(const char* sealed_path, const char* plain_path,
                                       const unsigned char* key);

#ifdef __cplusplus
}
#endif

#endif
