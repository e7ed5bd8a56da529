/*
 * Implements the exported C functions that open, read, seek and close sealed recordings, and that
 * seal or unseal whole files. One process-wide state object holds the key and a fixed table of
 * open files, and a handle is an index into that table. A key must be installed before a recording
 * can be opened; the open call then deciphers and parses the header, and later calls find the file
 * through its handle and pass its reader to its parsed content. The sealing and unsealing
 * functions take the key as an argument and use neither the table nor the installed key. Failures
 * are reported as return values.
 */
#include <edfseallib/edfseallib.h>

#include "EdfContent.h"
#include "SealContainer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// Callers see these structs as raw memory, so a field that moves must break the build rather than
// shift what a caller reads.
static_assert(sizeof(edf_param_struct_decrypt) == 240, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, label) == 0, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, phys_max) == 32, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, phys_min) == 41, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, dig_max) == 52, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, dig_min) == 56, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, smp_in_datarecord) == 60, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, physdimension) == 64, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, prefilter) == 73, "signal record layout");
static_assert(offsetof(edf_param_struct_decrypt, transducer) == 154, "signal record layout");

static_assert(sizeof(edf_hdr_struct_decrypt) == 154448, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, handle) == 0, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, filetype) == 4, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, edfsignals) == 8, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, startdate_day) == 24, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, startdate_month) == 28, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, startdate_year) == 32, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, starttime_subsecond) == 40, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, starttime_second) == 48, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, starttime_minute) == 52, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, starttime_hour) == 56, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, patient) == 60, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, patientcode) == 222, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, birthdate) == 319, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, patient_name) == 335, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, equipment) == 659, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, datarecord_duration) == 824, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, datarecords_in_file) == 832, "header record layout");
static_assert(offsetof(edf_hdr_struct_decrypt, annotations_in_file) == 840, "header record layout");
// From here to the end there are 154448 - 848 = 153600 bytes, exactly 640 signal records of 240
// bytes.
static_assert(offsetof(edf_hdr_struct_decrypt, signalparam) == 848, "header record layout");

static_assert(offsetof(edf_annotation_struct_decrypt, onset) == 0, "annotation record layout");
static_assert(offsetof(edf_annotation_struct_decrypt, annotation) == 24, "annotation record layout");

namespace {

// Reader and content live and die together, because the content's read functions need the reader
// passed in. The path serves to recognise a second open of the same file.
struct OpenFile {
  std::string path;
  edfseal::SealedReader source;
  edfseal::EdfContent content;
};

// The mutex guards both the table and the key. An empty pointer marks a free slot. The key has its
// own flag because no byte pattern is reserved to mean "not set".
struct Library {
  ~Library() { OPENSSL_cleanse(key, sizeof key); }
  std::mutex mutex;
  std::unique_ptr<OpenFile> files[EDFSEAL_MAX_OPEN_FILES];
  unsigned char key[EDFSEAL_KEY_BYTES]{};
  bool hasKey = false;
};

Library& library()
{
  // Built on the first call, which C++ makes thread-safe, and destroyed at normal program exit,
  // when the destructor wipes the key.
  static Library instance;
  return instance;
}

// Gives nullptr for a handle out of range as well as for a free slot. The table keeps ownership of
// the result. Do not call this with the mutex held: it is not recursive.
OpenFile* fileOf(int handle)
{
  if (handle < 0 || handle >= EDFSEAL_MAX_OPEN_FILES)
    return nullptr;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.files[handle].get();
}

// Plaintext recordings do not stay behind in freed memory.
void wipe(std::vector<unsigned char>& bytes)
{
  // Clears size() bytes, so call it before the vector is cleared or shrunk.
  if (!bytes.empty())
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Returns 0 to 15, or -1 for anything else, including the terminating zero that the key parser
// relies on to stop.
int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

extern "C" {

int edfseal_set_key(const unsigned char* key)
{
  if (!key)
    return EDFSEAL_INVALID_ARGUMENT;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  // Copied under the mutex that opening a file also holds, so an open sees the old key or the new
  // one, not a mixture.
  std::memcpy(lib.key, key, EDFSEAL_KEY_BYTES);
  lib.hasKey = true;
  return 0;
}

// Accepts exactly two digits per key byte, with white space allowed before and after but not
// between them. The result goes to the caller and is not installed. On failure the caller's buffer
// is left unchanged.
int edfseal_parse_key_hex(const char* text, unsigned char* key)
{
  if (!text || !key)
    return EDFSEAL_INVALID_ARGUMENT;
  // The cast matters: isspace is undefined for negative char values.
  while (std::isspace(static_cast<unsigned char>(*text)))
    ++text;
  unsigned char parsed[EDFSEAL_KEY_BYTES];
  for (int i = 0; i < EDFSEAL_KEY_BYTES; ++i) {
    const int high = hexValue(text[2 * i]);
    // The second digit is looked at only if the first was valid, so a short text is not read past
    // its end.
    const int low = high < 0 ? -1 : hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return EDFSEAL_INVALID_ARGUMENT;
    // For example "3f" gives 3 * 16 + 15 = 63.
    parsed[i] = static_cast<unsigned char>(high * 16 + low);
  }
  for (const char* rest = text + 2 * EDFSEAL_KEY_BYTES; *rest; ++rest)
    if (!std::isspace(static_cast<unsigned char>(*rest)))
      return EDFSEAL_INVALID_ARGUMENT;
  std::memcpy(key, parsed, EDFSEAL_KEY_BYTES);
  // A plain memset on a buffer about to go out of scope could be optimised away.
  OPENSSL_cleanse(parsed, sizeof parsed);
  return 0;
}

// The texts are literals, so they must not be freed. Zero and unknown codes give an empty string.
const char* edfseal_error_text(int code)
{
  switch (code) {
  case EDFSEAL_MALLOC_ERROR: return "out of memory";
  case EDFSEAL_NO_SUCH_FILE: return "no such file";
  case EDFSEAL_FORMAT_ERRORS: return "the content is not EDF(+) or BDF(+) compliant";
  case EDFSEAL_TOO_MANY_FILES: return "too many files open";
  case EDFSEAL_READ_ERROR: return "read error";
  case EDFSEAL_ALREADY_OPENED: return "the file is already open";
  case EDFSEAL_INVALID_ARGUMENT: return "invalid argument";
  case EDFSEAL_WRITE_ERROR: return "write error";
  case EDFSEAL_DISCONTINUOUS: return "discontinuous EDF+/BDF+ file";
  case EDFSEAL_NOT_SEALED: return "not an encrypted EDF file";
  case EDFSEAL_UNSUPPORTED_VERSION: return "encrypted EDF file of an unsupported format version";
  case EDFSEAL_WRONG_KEY: return "the file was encrypted with another key";
  case EDFSEAL_DAMAGED: return "the encrypted file is damaged or truncated";
  case EDFSEAL_NO_KEY: return "no decryption key is set";
  case EDFSEAL_CRYPTO_ERROR: return "the cipher library failed";
  default: return "";
  }
}

int edfopen_file_readonly_cpp(const char* path, FILE* file, edf_hdr_struct_decrypt* hdr,
                              int read_annotations)
{
  if (!hdr)
    return EDFSEAL_INVALID_ARGUMENT;
  std::memset(hdr, 0, sizeof *hdr);
  hdr->handle = -1;
  // Parsing may have filled part of the header before failing, so it is cleared again. The code is
  // returned and also left in filetype.
  auto fail = [hdr](int code) {
    std::memset(hdr, 0, sizeof *hdr);
    hdr->handle = -1;
    hdr->filetype = code;
    return code;
  };
  if (!path || !file)
    return fail(EDFSEAL_NO_SUCH_FILE);
  if (read_annotations != EDFSEAL_DO_NOT_READ_ANNOTATIONS
      && read_annotations != EDFSEAL_READ_ANNOTATIONS)
    return fail(EDFSEAL_INVALID_ARGUMENT);

  Library& lib = library();
  // Held until the function returns, so the chosen slot stays free and the path check stays true
  // while the file is parsed. Other opens and handle lookups wait meanwhile.
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.hasKey)
    return fail(EDFSEAL_NO_KEY);
  int slot = -1;
  // The search goes on after a free slot is found, because a later one may hold the same path:
  // with slot 0 free and the path in slot 1, it must still be refused.
  for (int i = 0; i < EDFSEAL_MAX_OPEN_FILES; ++i) {
    if (lib.files[i] && lib.files[i]->path == path)
      return fail(EDFSEAL_ALREADY_OPENED);
    if (!lib.files[i] && slot < 0)
      slot = i;
  }
  if (slot < 0)
    return fail(EDFSEAL_TOO_MANY_FILES);

  std::unique_ptr<OpenFile> open(new (std::nothrow) OpenFile);
  if (!open)
    return fail(EDFSEAL_MALLOC_ERROR);
  open->path = path;
  int rc;
  try {
    rc = open->source.open(file, lib.key);
    if (rc == 0)
      rc = open->content.parse(open->source, read_annotations == EDFSEAL_READ_ANNOTATIONS, *hdr);
  } catch (const std::bad_alloc&) {
    rc = EDFSEAL_MALLOC_ERROR;
  }
  if (rc != 0)
    return fail(rc);
  // The table takes the file only after everything succeeded; on earlier returns the unique_ptr
  // destroys it.
  lib.files[slot] = std::move(open);
  hdr->handle = slot;
  return 0;
}

int edfread_digital_samples_cpp(int handle, int edfsignal, int n, int* buf)
{
  OpenFile* file = fileOf(handle);
  if (!file)
    return -1;
  try {
    return file->content.readDigital(file->source, edfsignal, n, buf);
  } catch (const std::bad_alloc&) {
    // Exceptions must not reach C callers; running out of memory looks the same to them as a bad
    // handle.
    return -1;
  }
}

int64_t edfread_digital_block_cpp(int handle, const int* edfsignals, int nsignals, int64_t first,
                                  int64_t n, int* const* bufs)
{
  OpenFile* file = fileOf(handle);
  if (!file)
    return -1;
  try {
    return file->content.readBlock(file->source, edfsignals, nsignals, first, n, bufs);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int64_t edfseek_cpp(int handle, int edfsignal, int64_t offset, int whence)
{
  OpenFile* file = fileOf(handle);
  return file ? file->content.seek(edfsignal, offset, whence) : -1;
}

void edfrewind_cpp(int handle, int edfsignal)
{
  // With no return value, a bad handle is silently ignored.
  if (OpenFile* file = fileOf(handle))
    file->content.seek(edfsignal, 0, 0);
}

int edf_get_annotation_cpp(int handle, int n, edf_annotation_struct_decrypt* annot)
{
  OpenFile* file = fileOf(handle);
  if (!file || !annot || n < 0)
    return -1;
  const std::vector<edfseal::Annotation>& all = file->content.annotations();
  // Indexes start at 0: with three annotations, 2 is the last valid n and 3 gives -1.
  if (static_cast<size_t>(n) >= all.size())
    return -1;
  // The copy below leaves out the terminating zero, so a text shorter than the field is ended by
  // this clearing.
  std::memset(annot, 0, sizeof *annot);
  const edfseal::Annotation& a = all[static_cast<size_t>(n)];
  annot->onset = a.onset;
  annot->duration = a.duration;
  std::memcpy(annot->annotation, a.text.data(), a.text.size());
  return 0;
}

int edfclose_file_cpp(int handle)
{
  // Checked here instead of through fileOf, which would lock the same mutex again.
  if (handle < 0 || handle >= EDFSEAL_MAX_OPEN_FILES)
    return -1;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.files[handle])
    return -1;
  // Destroys reader and content and frees the slot, so a later open may hand out the same number.
  // Closing twice gives -1.
  lib.files[handle].reset();
  return 0;
}

int edfseal_write_stream(const unsigned char* plain, int64_t length, const unsigned char* key,
                         const unsigned char* nonce, FILE* out)
{
  try {
    return edfseal::writeSealed(plain, length, key, nonce, out);
  } catch (const std::bad_alloc&) {
    return EDFSEAL_MALLOC_ERROR;
  }
}

int edfseal_seal_file(const char* plain_path, const char* sealed_path, const unsigned char* key,
                      const unsigned char* nonce)
{
  if (!plain_path || !sealed_path || !key)
    return EDFSEAL_INVALID_ARGUMENT;
  FILE* in = std::fopen(plain_path, "rb");
  if (!in)
    return EDFSEAL_NO_SUCH_FILE;
  std::vector<unsigned char> plain;
  unsigned char block[65536];
  size_t n;
  int rc = 0;
  try {
    // Sized up front: a growing buffer would leave copies of the recording in freed memory.
    if (std::fseek(in, 0, SEEK_END) == 0) {
      const long size = std::ftell(in);
      // If the size cannot be found, the loop below still reads everything, with a growing buffer.
      if (size > 0)
        plain.reserve(static_cast<size_t>(size));
      std::rewind(in);
    }
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
      plain.insert(plain.end(), block, block + n);
  } catch (const std::bad_alloc&) {
    rc = EDFSEAL_MALLOC_ERROR;
  }
  OPENSSL_cleanse(block, sizeof block);
  // fread returns 0 at the end and on an error alike; without this check a partly read recording
  // would be sealed as if complete.
  if (rc == 0 && std::ferror(in))
    rc = EDFSEAL_READ_ERROR;
  std::fclose(in);
  // Opened only after the input was read completely, since "wb" empties an existing file.
  FILE* out = rc == 0 ? std::fopen(sealed_path, "wb") : nullptr;
  if (rc == 0 && !out)
    rc = EDFSEAL_WRITE_ERROR;
  if (out) {
    rc = edfseal_write_stream(plain.data(), static_cast<int64_t>(plain.size()), key, nonce, out);
    // Closing flushes buffered data, so a full disk may show only here. An earlier error code is
    // kept.
    if (std::fclose(out) != 0 && rc == 0)
      rc = EDFSEAL_WRITE_ERROR;
    if (rc != 0)
      std::remove(sealed_path);
  }
  wipe(plain);
  return rc;
}

int edfseal_unseal_file(const char* sealed_path, const char* plain_path, const unsigned char* key)
{
  if (!sealed_path || !plain_path || !key)
    return EDFSEAL_INVALID_ARGUMENT;
  FILE* in = std::fopen(sealed_path, "rb");
  if (!in)
    return EDFSEAL_NO_SUCH_FILE;
  int rc;
  try {
    edfseal::SealedReader reader;
    rc = reader.open(in, key);
    // The whole file is verified before the output is opened, so a damaged one neither creates nor
    // overwrites plain_path.
    if (rc == 0)
      rc = reader.verifyAll(nullptr);
    if (rc == 0) {
      FILE* out = std::fopen(plain_path, "wb");
      if (!out) {
        rc = EDFSEAL_WRITE_ERROR;
      } else {
        std::vector<unsigned char> block(edfseal::kChunkBytes);
        for (int64_t at = 0; rc == 0 && at < reader.plainSize(); at += edfseal::kChunkBytes) {
          // The last piece may be shorter: two chunks plus 10 bytes are written as chunk, chunk,
          // 10. An empty recording skips the loop and gives an empty file.
          const int64_t n = std::min<int64_t>(edfseal::kChunkBytes, reader.plainSize() - at);
          rc = reader.read(at, block.data(), n);
          if (rc == 0 && std::fwrite(block.data(), 1, size_t(n), out) != size_t(n))
            rc = EDFSEAL_WRITE_ERROR;
        }
        wipe(block);
        if (std::fclose(out) != 0 && rc == 0)
          rc = EDFSEAL_WRITE_ERROR;
        if (rc != 0)
          std::remove(plain_path);
      }
    }
  } catch (const std::bad_alloc&) {
    rc = EDFSEAL_MALLOC_ERROR;
  }
  // The reader's scope ended with the try block, so it no longer exists when its stream is closed.
  std::fclose(in);
  return rc;
}

} // extern "C"
