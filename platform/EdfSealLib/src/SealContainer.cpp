/*
 * Writes and reads an encrypted container: a 128-byte header, then chunks of cipher text, each
 * followed by its tag. writeSealed derives three keys from the caller's key and the nonce, then
 * streams header and chunks out. On the reading side open must succeed first, since it fills in
 * the keys, the nonce and the sizes that the other methods use. verifyAll splits the chunks into
 * tasks for a shared thread pool, while read serves byte ranges through a small cache of checked
 * chunks. Both go through readChunks, so a chunk's tag is compared before its bytes are
 * deciphered.
 */
#include "SealContainer.h"

#include "ChunkMac.h"

#include <edfseallib/edfseallib.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace edfseal {

namespace {

// Lowest byte first, whatever the machine's own order: 0x0102 in 2 bytes becomes 02 01. A value
// wider than `bytes` loses its upper part.
void putLe(unsigned char* p, uint64_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t getLe(const unsigned char* p, int bytes)
{
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

// pread until `length` bytes or the end of the file; the count read, or -1.
ssize_t preadFull(int fd, unsigned char* buffer, int64_t length, int64_t offset)
{
  int64_t done = 0;
  while (done < length) {
    const ssize_t r = ::pread(fd, buffer + done, static_cast<size_t>(length - done), offset + done);
    // A signal can interrupt the call before a byte is read; the same range is then asked for
    // again.
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    // End of file: the short count goes back, and callers compare it with the length they wanted.
    if (r == 0)
      break;
    done += r;
  }
  return static_cast<ssize_t>(done);
}

// `key` must hold 32 bytes and `out` must have room for 32.
bool hmac(const unsigned char* key, const unsigned char* data, size_t length, unsigned char* out)
{
  unsigned int outLength = 0;
  return HMAC(EVP_sha256(), key, 32, data, length, out, &outLength) != nullptr && outLength == 32;
}

// Counter block of the first AES block of a chunk: the nonce as a 128-bit big-endian number
// plus the chunk's first block index, so the key stream runs on unbroken over the file.
void chunkCounter(const unsigned char* nonce, int64_t chunkIndex, unsigned char* iv,
                  int blockInChunk = 0)
{
  // Counted in AES blocks of 16 bytes, a chunk spans 65536 / 16 = 4096 counters. Chunk 2 with
  // blockInChunk 64 therefore adds 2 * 4096 + 64 = 8256 to the nonce.
  uint64_t add = static_cast<uint64_t>(chunkIndex) * (kChunkBytes / 16) + blockInChunk;
  unsigned carry = 0;
  // Adds byte by byte from the low end. A carry out of byte 0 is dropped, so the counter wraps
  // modulo 2^128, as the cipher's own counter does.
  for (int i = 15; i >= 0; --i) {
    const unsigned sum = nonce[i] + static_cast<unsigned>(add & 0xFF) + carry;
    iv[i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
    add >>= 8;
  }
}

bool ctr(const unsigned char* key, const unsigned char* iv, const unsigned char* in, int length,
         unsigned char* out)
{
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx)
    return false;
  int produced = 0;
  int tail = 0;
  // Counter mode has no padding, so the output is exactly as long as the input; the last condition
  // holds the library to that.
  const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv) == 1
                  && EVP_EncryptUpdate(ctx, out, &produced, in, length) == 1
                  && EVP_EncryptFinal_ex(ctx, out + produced, &tail) == 1
                  && produced + tail == length;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Tag of one chunk. `buffer` holds 13 bytes of room, then the cipher text.
bool chunkTag(const unsigned char* macKey, int64_t index, int length, bool last,
              unsigned char* buffer, unsigned char* tag)
{
  // The prefix is tagged but not stored: the reader rebuilds it from the chunk's position and the
  // header's length. A chunk moved to another index, or one that is no longer the last, thus gets
  // a different tag.
  putLe(buffer, static_cast<uint64_t>(index), 8);
  putLe(buffer + 8, static_cast<uint64_t>(length), 4);
  buffer[12] = last ? 1 : 0;
  return hmac(macKey, buffer, static_cast<size_t>(length) + 13, tag);
}

} // namespace

// AES-256-CTR with one key: the key schedule is made once, each call sets the counter block.
class KeyedCtr {
public:
  // m_ctx runs counter mode for long pieces, m_blocks enciphers bare counter blocks. A failed
  // setup does not throw: m_ok stays false, and run and keyStream then return false.
  explicit KeyedCtr(const unsigned char* key)
  {
    m_ok = m_ctx && m_blocks && EVP_EncryptInit_ex(m_ctx, EVP_aes_256_ctr(), nullptr, key, nullptr) == 1
           && EVP_EncryptInit_ex(m_blocks, EVP_aes_256_ecb(), nullptr, key, nullptr) == 1
           && EVP_CIPHER_CTX_set_padding(m_blocks, 0) == 1;
  }
  ~KeyedCtr()
  {
    EVP_CIPHER_CTX_free(m_ctx);
    EVP_CIPHER_CTX_free(m_blocks);
  }
  KeyedCtr(const KeyedCtr&) = delete;
  KeyedCtr& operator=(const KeyedCtr&) = delete;

  bool run(const unsigned char* iv, const unsigned char* in, int length, unsigned char* out)
  {
    if (length <= kShortBytes)
      return runShort(iv, in, length, out);
    int produced = 0;
    // The null cipher and key keep the schedule made in the constructor; just the counter block is
    // replaced.
    return m_ok && EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, nullptr, iv) == 1
           && EVP_EncryptUpdate(m_ctx, out, &produced, in, length) == 1 && produced == length;
  }

  // The enciphered counter blocks: the key stream at those counters.
  bool keyStream(const unsigned char* counters, int blocks, unsigned char* out)
  {
    int produced = 0;
    return m_ok && EVP_EncryptUpdate(m_blocks, out, &produced, counters, 16 * blocks) == 1
           && produced == 16 * blocks;
  }

private:
  static constexpr int kShortBytes = 256;

  // Short pieces (the annotation bytes of a record) from the key stream of the counter
  // blocks themselves: setting a new counter on the library's counter mode costs more than
  // the few blocks.
  bool runShort(const unsigned char* iv, const unsigned char* in, int length, unsigned char* out)
  {
    unsigned char counters[kShortBytes];
    unsigned char stream[kShortBytes];
    // Rounded up to whole blocks: 20 bytes need 2, and the longest short piece, 256 bytes, needs
    // 16, which fills both arrays exactly.
    const int blocks = (length + 15) / 16;
    unsigned char counter[16];
    std::memcpy(counter, iv, 16);
    for (int b = 0; b < blocks; ++b) {
      std::memcpy(counters + 16 * b, counter, 16);
      // Big-endian increment: a byte that wraps to 0 carries into the one before it, and the loop
      // ends at the first byte that does not wrap.
      for (int i = 15; i >= 0 && ++counter[i] == 0; --i) {
      }
    }
    const bool ok = keyStream(counters, blocks, stream);
    if (ok)
      for (int i = 0; i < length; ++i)
        out[i] = in[i] ^ stream[i];
    // Key stream and cipher text together give the plaintext, so the stream is not left on the
    // stack.
    OPENSSL_cleanse(stream, static_cast<size_t>(16 * blocks));
    return ok;
  }

  // These initialisers run before the constructor's body, which is why the body can already test
  // both pointers.
  EVP_CIPHER_CTX* m_ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* m_blocks = EVP_CIPHER_CTX_new();
  bool m_ok = false;
};

namespace {

// The 13 bytes in front of a chunk's cipher text that its tag covers too.
void chunkPrefix(int64_t index, int length, bool last, unsigned char* buffer)
{
  // Must stay byte for byte what chunkTag puts in front when writing, or no tag would match on
  // reading.
  putLe(buffer, static_cast<uint64_t>(index), 8);
  putLe(buffer + 8, static_cast<uint64_t>(length), 4);
  buffer[12] = last ? 1 : 0;
}

bool keyCheckValue(const DerivedKeys& keys, unsigned char* out)
{
  static const char kText[] = "edfe key check";
  // A fixed text under the check key, cut to kCheckBytes. It lets open tell a wrong key from a
  // damaged file without touching a chunk.
  unsigned char full[32];
  if (!hmac(keys.check, reinterpret_cast<const unsigned char*>(kText), sizeof kText - 1, full))
    return false;
  std::memcpy(out, full, kCheckBytes);
  return true;
}

void buildHeaderStart(unsigned char* h, int64_t plainLength, const unsigned char* nonce)
{
  // Bytes 0 to 39 are filled here; writeWithKeys adds the check value at 40, the digest at 64 and
  // the MAC at 96. Bytes 56 to 63 stay zero and are covered by the digest.
  std::memset(h, 0, kHeaderBytes);
  std::memcpy(h, kMagic, 8);
  putLe(h + 8, kFormatVersion, 2);
  putLe(h + 10, kHeaderBytes, 2);
  putLe(h + 12, kChunkBytes, 4);
  putLe(h + 16, static_cast<uint64_t>(plainLength), 8);
  std::memcpy(h + 24, nonce, 16);
}

int64_t chunkCountFor(int64_t plainLength)
{
  // Rounds up: 65536 bytes make 1 chunk, 65537 make 2, and an empty plaintext makes none.
  return (plainLength + kChunkBytes - 1) / kChunkBytes;
}

// The writer's body; the caller wipes `keys` whatever this returns.
int writeWithKeys(const unsigned char* plain, int64_t length, const DerivedKeys& keys,
                  const unsigned char* nonce, FILE* out)
{
  unsigned char h[kHeaderBytes];
  buildHeaderStart(h, length, nonce);
  if (!keyCheckValue(keys, h + 40))
    return EDFSEAL_CRYPTO_ERROR;
  // The order matters: the digest covers the check value written just before, and the MAC covers
  // the first 96 bytes, digest included.
  SHA256(h, 64, h + 64);
  if (!hmac(keys.mac, h, 96, h + 96))
    return EDFSEAL_CRYPTO_ERROR;
  if (fwrite(h, 1, kHeaderBytes, out) != static_cast<size_t>(kHeaderBytes))
    return EDFSEAL_WRITE_ERROR;

  std::vector<unsigned char> buffer(13 + kChunkBytes + kTagBytes);
  const int64_t chunks = chunkCountFor(length);
  int rc = 0;
  for (int64_t i = 0; i < chunks && rc == 0; ++i) {
    // 100000 bytes give chunks of 65536 and 34464. An empty plaintext skips the loop, leaving a
    // file of the header alone, so a null `plain` is not touched then.
    const int n = static_cast<int>(i + 1 < chunks ? kChunkBytes : length - i * int64_t(kChunkBytes));
    unsigned char iv[16];
    chunkCounter(nonce, i, iv);
    // The cipher text starts behind the room for the prefix, so the tag runs over one contiguous
    // range. Writing starts at `cipher`, which keeps the prefix out of the file.
    unsigned char* cipher = buffer.data() + 13;
    if (!ctr(keys.enc, iv, plain + i * int64_t(kChunkBytes), n, cipher)
        || !chunkTag(keys.mac, i, n, i + 1 == chunks, buffer.data(), cipher + n))
      rc = EDFSEAL_CRYPTO_ERROR;
    else if (fwrite(cipher, 1, static_cast<size_t>(n) + kTagBytes, out)
             != static_cast<size_t>(n) + kTagBytes)
      rc = EDFSEAL_WRITE_ERROR;
  }
  return rc;
}

} // namespace

bool deriveKeys(const unsigned char* key, const unsigned char* nonce, DerivedKeys& keys)
{
  // HKDF-SHA256 (RFC 5869): extract with the nonce as salt, expand one block per purpose.
  unsigned char prk[32];
  unsigned int prkLength = 0;
  if (!HMAC(EVP_sha256(), nonce, 16, key, 32, prk, &prkLength))
    return false;
  // One HMAC output is 32 bytes, exactly one key, so the first expansion block with counter byte 1
  // is enough. `info` must stay below 64 characters to fit the message together with that byte.
  auto expand = [&prk](const char* info, unsigned char* out) {
    unsigned char message[64];
    const size_t n = std::strlen(info);
    std::memcpy(message, info, n);
    message[n] = 1;
    return hmac(prk, message, n + 1, out);
  };
  const bool ok = expand("edfe v1 enc", keys.enc) && expand("edfe v1 mac", keys.mac)
                  && expand("edfe v1 check", keys.check);
  OPENSSL_cleanse(prk, sizeof prk);
  return ok;
}

// Constructor and destructor are defined here because the header merely declares ChunkMac and
// KeyedCtr, and unique_ptr needs the complete types to delete them.
SealedReader::SealedReader() = default;

SealedReader::~SealedReader()
{
  OPENSSL_cleanse(&m_keys, sizeof m_keys);
  for (Cached& c : m_cache)
    if (!c.plain.empty())
      OPENSSL_cleanse(c.plain.data(), c.plain.size());
}

int SealedReader::open(FILE* file, const unsigned char* key)
{
  m_fd = fileno(file);
  // A reader can be opened again: cached chunks and the objects keyed for the former file are
  // dropped, and m_mac and m_cipher are rebuilt from the new keys on first use.
  for (Cached& c : m_cache)
    c.index = -1;
  // Not -1, because a first read of chunk 0 would then look like reading on from a chunk before
  // it.
  m_lastLoaded = -2;
  m_mac.reset();
  m_cipher.reset();
  if (m_fd < 0)
    return EDFSEAL_READ_ERROR;
  struct stat info;
  if (fstat(m_fd, &info) != 0)
    return EDFSEAL_READ_ERROR;
  const int64_t fileSize = info.st_size;

  unsigned char h[kHeaderBytes];
  const ssize_t got = preadFull(m_fd, h, kHeaderBytes, 0);
  if (got < 0)
    return EDFSEAL_READ_ERROR;
  // Without the magic the file is simply another kind; with it, anything shorter than a full
  // header counts as damaged.
  if (got < 8 || std::memcmp(h, kMagic, 8) != 0)
    return EDFSEAL_NOT_SEALED;
  if (got < kHeaderBytes)
    return EDFSEAL_DAMAGED;

  // A key-independent digest first: a damaged header must not look like a wrong key.
  unsigned char digest[32];
  SHA256(h, 64, digest);
  if (CRYPTO_memcmp(digest, h + 64, 32) != 0)
    return EDFSEAL_DAMAGED;
  // Tested after the digest, so that a flipped bit in these fields is reported as damage and not
  // as an unknown version.
  if (getLe(h + 8, 2) != kFormatVersion || getLe(h + 10, 2) != kHeaderBytes
      || getLe(h + 12, 4) != kChunkBytes)
    return EDFSEAL_UNSUPPORTED_VERSION;
  const uint64_t plainLength = getLe(h + 16, 8);
  // The limit also keeps the size arithmetic below, and the chunk offsets later, far inside the
  // int64 range.
  if (plainLength > static_cast<uint64_t>(kMaxPlainBytes))
    return EDFSEAL_DAMAGED;
  m_plainSize = static_cast<int64_t>(plainLength);
  std::memcpy(m_nonce, h + 24, 16);

  if (!deriveKeys(key, m_nonce, m_keys))
    return EDFSEAL_CRYPTO_ERROR;
  unsigned char check[kCheckBytes];
  if (!keyCheckValue(m_keys, check))
    return EDFSEAL_CRYPTO_ERROR;
  // The check value comes before the MAC: a wrong key would fail both, and the MAC alone could not
  // say which was the cause.
  if (CRYPTO_memcmp(check, h + 40, kCheckBytes) != 0)
    return EDFSEAL_WRONG_KEY;
  unsigned char mac[32];
  if (!hmac(m_keys.mac, h, 96, mac))
    return EDFSEAL_CRYPTO_ERROR;
  if (CRYPTO_memcmp(mac, h + 96, 32) != 0)
    return EDFSEAL_DAMAGED;

  m_chunkCount = chunkCountFor(m_plainSize);
  // The size must match exactly, so a cut file or one with bytes appended is refused. For 100000
  // bytes: 128 + 100000 + 2 * 32 = 100192.
  if (fileSize != kHeaderBytes + m_plainSize + m_chunkCount * kTagBytes)
    return EDFSEAL_DAMAGED;
  return 0;
}

namespace {

struct Piece {
  int64_t begin;
  int64_t length;
  unsigned char* out;
};

uint64_t getBe64(const unsigned char* p)
{
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v = (v << 8) | p[i];
  return v;
}

// The fast branch swaps the bytes in one step; memcpy lets the destination have any alignment.
void putBe64(unsigned char* p, uint64_t v)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
#else
  for (int i = 7; i >= 0; --i, v >>= 8)
    p[i] = static_cast<unsigned char>(v);
#endif
}

// Deciphers the pieces of one chunk with one pass of the cipher over all their counter blocks.
bool decipherPieces(KeyedCtr& cipher, const unsigned char* nonce, int64_t index,
                    const unsigned char* cipherText, const std::vector<Piece>& pieces,
                    std::vector<unsigned char>& counters, std::vector<unsigned char>& stream)
{
  // Pieces lie inside the chunk: the offsets are not negative.
  auto blockCount = [](const Piece& p) {
    // Counts the AES blocks a piece touches, not its length: bytes 30 to 39 lie in blocks 1 and 2,
    // so 2. The length must be above 0, which verifyRange ensures.
    return size_t(uint64_t(p.begin + p.length - 1) / 16 - uint64_t(p.begin) / 16 + 1);
  };
  size_t blocks = 0;
  for (const Piece& p : pieces)
    blocks += blockCount(p);
  if (blocks == 0)
    return true;
  counters.resize(16 * blocks);
  if (stream.size() < 16 * blocks)
    stream.resize(16 * blocks);
  unsigned char base[16];
  chunkCounter(nonce, index, base);
  const uint64_t high = getBe64(base);
  const uint64_t low = getBe64(base + 8);
  unsigned char* c = counters.data();
  for (const Piece& p : pieces) {
    const uint64_t first = uint64_t(p.begin) / 16;
    const uint64_t last = uint64_t(p.begin + p.length - 1) / 16;
    for (uint64_t b = first; b <= last; ++b, c += 16) {
      // 128-bit addition in two halves: if the low half wraps, the sum is smaller than `low` and
      // one is carried into the high half.
      const uint64_t l = low + b;
      putBe64(c, high + (l < low ? 1 : 0));
      putBe64(c + 8, l);
    }
  }
  if (!cipher.keyStream(counters.data(), static_cast<int>(blocks), stream.data()))
    return false;
  const unsigned char* k = stream.data();
  for (const Piece& p : pieces) {
    // A piece may start inside a block, so the first bytes of its key stream are skipped: 14 of
    // them for a piece that begins at 30. Two pieces sharing a block each have their own copy of
    // its stream.
    const unsigned char* key = k + (p.begin % 16);
    const unsigned char* in = cipherText + p.begin;
    unsigned char* out = p.out;
    const int64_t n = p.length;
    for (int64_t i = 0; i < n; ++i)
      out[i] = in[i] ^ key[i];
    k += 16 * blockCount(p);
  }
  return true;
}

} // namespace

// Checks chunks [from, to) and stops at the first failure, setting `failedAt` to its index; on
// success `failedAt` is left as it was. The buffers, MAC and cipher are local, so ranges can run
// on several threads at once.
int SealedReader::verifyRange(int64_t from, int64_t to, const ChunkVisitor* visitor,
                              int64_t& failedAt) const
{
  // Two chunks at a time: their tags are computed together.
  std::vector<unsigned char> buffers(2 * kChunkBuffer);
  std::vector<Piece> pieces;
  std::vector<unsigned char> counters;
  std::vector<unsigned char> stream;
  ChunkMac mac(m_keys.mac);
  KeyedCtr cipher(m_keys.enc);
  int rc = 0;
  for (int64_t i = from; i < to && rc == 0; i += 2) {
    unsigned char* const pair[2] = {buffers.data(), buffers.data() + kChunkBuffer};
    const int count = to - i >= 2 ? 2 : 1;
    int codes[2] = {0, 0};
    readChunks(i, count, pair, codes, mac);
    for (int k = 0; k < count && rc == 0; ++k) {
      const int64_t index = i + k;
      rc = codes[k];
      if (rc == 0 && visitor) {
        pieces.clear();
        const int length = chunkLength(index);
        // Requests are just recorded while the visitor runs; the bytes are written after it
        // returns, so `out` must still be valid then. A request that is empty or leaves the chunk
        // is dropped and its `out` stays untouched.
        const ChunkPiece piece = [&](int64_t begin, int64_t n, unsigned char* out) {
          if (begin >= 0 && n > 0 && begin + n <= length)
            pieces.push_back(Piece{begin, n, out});
        };
        (*visitor)(index, length, piece);
        if (!decipherPieces(cipher, m_nonce, index, pair[k] + 13, pieces, counters, stream))
          rc = EDFSEAL_CRYPTO_ERROR;
      }
      if (rc != 0)
        failedAt = index;
    }
  }
  if (!stream.empty())
    OPENSSL_cleanse(stream.data(), stream.size());
  return rc;
}

namespace {

// Threads for checking chunks, started when first needed and kept (waiting, without work)
// for later opens: a thread that ends costs the whole process a flush of its address
// translations. One job at a time; the caller works on it too.
class CheckPool {
public:
  static CheckPool& instance()
  {
    static CheckPool pool;
    return pool;
  }

  // Runs work(0) .. work(tasks - 1), on up to `threads` threads including the caller's.
  void run(int64_t tasks, int threads, const std::function<void(int64_t)>& work)
  {
    // m_jobMutex is held for the whole job, so a second caller waits its turn, and work must not
    // call run itself. m_mutex guards the counters and is released while a task runs.
    std::lock_guard<std::mutex> job(m_jobMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The pool grows to the largest number asked for and shrinks only at destruction. New threads
    // wait for m_mutex, so they see the job fully set up.
    while (static_cast<int>(m_threads.size()) < threads - 1) {
      try {
        m_threads.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break; // fewer helpers: the caller does more
      }
    }
    m_work = &work;
    m_next = 0;
    m_total = tasks;
    m_finished = 0;
    m_wake.notify_all();
    while (m_next < m_total) {
      const int64_t task = m_next++;
      lock.unlock();
      work(task);
      lock.lock();
      ++m_finished;
    }
    // The caller may run out of tasks while helpers are still busy. Returning earlier would leave
    // them with a pointer to a `work` that is gone.
    m_done.wait(lock, [this] { return m_finished == m_total; });
    m_work = nullptr;
  }

private:
  CheckPool() = default;
  ~CheckPool()
  {
    {
      // Set under the mutex, so that a helper between testing its condition and going to sleep
      // cannot miss the wake-up.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
      t.join();
  }

  void serve()
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || (m_work && m_next < m_total); });
      if (m_stop)
        return;
      // The number and the pointer are taken under the lock. The pointer stays valid during the
      // task, because run cannot return before this task is counted as finished.
      const int64_t task = m_next++;
      const std::function<void(int64_t)>* work = m_work;
      lock.unlock();
      (*work)(task);
      lock.lock();
      if (++m_finished == m_total)
        m_done.notify_all();
    }
  }

  std::mutex m_jobMutex;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::vector<std::thread> m_threads;
  const std::function<void(int64_t)>* m_work = nullptr;
  int64_t m_next = 0;
  int64_t m_total = 0;
  int64_t m_finished = 0;
  bool m_stop = false;
};

} // namespace

namespace {

int checkingThreads(int64_t tasks)
{
  // hardware_concurrency may return 0 when the number is unknown. With 8 hardware threads, 6 tasks
  // get 6 threads and 40 tasks get 8.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::clamp<int64_t>(tasks, 1, std::min(12u, hardware)));
}

} // namespace

void runOnCheckingThreads(int64_t tasks, const std::function<void(int64_t)>& work)
{
  CheckPool::instance().run(tasks, checkingThreads(tasks), work);
}

int SealedReader::verifyAll(const ChunkVisitor* visitor)
{
  // Checked now, so that a damaged file is refused at open and not half-way through an
  // analysis. Short contiguous ranges taken by whichever thread is free, so that a thread
  // the system holds back delays the open by one range at most; the first failing chunk of
  // the file decides.
  constexpr int64_t kChunksPerTask = 16;
  // Fewer than 32 chunks make one task, which runs on the caller's thread without the pool.
  const int64_t tasks = std::max<int64_t>(1, m_chunkCount / kChunksPerTask);
  std::vector<int> results(static_cast<size_t>(tasks), 0);
  std::vector<int64_t> failed(static_cast<size_t>(tasks), -1);
  const std::function<void(int64_t)> work = [&](int64_t t) {
    // Neighbouring ranges share their border, so no chunk is skipped or checked twice. 100 chunks
    // make 6 tasks, starting at 0, 16, 33, 50, 66 and 83.
    const int64_t from = m_chunkCount * t / tasks;
    const int64_t to = m_chunkCount * (t + 1) / tasks;
    // An exception leaving a pool thread would end the process, so running out of memory becomes
    // the task's result. Each task writes its own elements of the vectors, which needs no lock.
    try {
      results[size_t(t)] = verifyRange(from, to, visitor, failed[size_t(t)]);
    } catch (const std::bad_alloc&) {
      results[size_t(t)] = EDFSEAL_MALLOC_ERROR;
      failed[size_t(t)] = from;
    }
  };
  if (tasks == 1)
    work(0);
  else
    runOnCheckingThreads(tasks, work);
  for (size_t t = 0; t < results.size(); ++t)
    if (results[t] != 0)
      return results[t]; // ranges are in file order
  return 0;
}

int SealedReader::chunkLength(int64_t index) const
{
  // The last chunk takes what is left: of 100000 bytes, chunk 1 holds 34464.
  return static_cast<int>(index + 1 < m_chunkCount ? kChunkBytes
                                                   : m_plainSize - index * int64_t(kChunkBytes));
}

void SealedReader::readChunks(int64_t index, int count, unsigned char* const* buffers,
                              int* codes, ChunkMac& mac) const
{
  int length[2] = {0, 0};
  bool read[2] = {false, false};
  for (int k = 0; k < count; ++k) {
    length[k] = chunkLength(index + k);
    const int64_t want = int64_t(length[k]) + kTagBytes;
    // Chunks lie 65536 + 32 bytes apart behind the header, so chunk 2 starts at 128 + 2 * 65568 =
    // 131264. Anything short of cipher text plus tag counts as a read error.
    read[k] = preadFull(m_fd, buffers[k] + 13, want,
                        kHeaderBytes + (index + k) * int64_t(kChunkBytes + kTagBytes))
              == want;
    chunkPrefix(index + k, length[k], index + k + 1 == m_chunkCount, buffers[k]);
  }
  unsigned char tags[2][32];
  bool computed;
  // tag2 needs both chunks complete; otherwise the first is tagged alone if it was read. Callers
  // go through the codes in order and stop at the first failure.
  if (count == 2 && read[0] && read[1])
    computed = mac.tag2(buffers[0], size_t(length[0]) + 13, tags[0], buffers[1],
                        size_t(length[1]) + 13, tags[1]);
  else
    computed = read[0] && mac.tag(buffers[0], size_t(length[0]) + 13, tags[0]);
  for (int k = 0; k < count; ++k) {
    if (!read[k])
      codes[k] = EDFSEAL_READ_ERROR;
    else if (!computed)
      codes[k] = EDFSEAL_CRYPTO_ERROR;
    else
      codes[k] = CRYPTO_memcmp(tags[k], buffers[k] + 13 + length[k], kTagBytes) == 0
                     ? 0
                     : EDFSEAL_DAMAGED;
  }
}

SealedReader::Cached* SealedReader::cached(int64_t index)
{
  for (Cached& c : m_cache)
    if (c.index == index) {
      // Even a mere look-up marks the chunk as recently used, so one that read has just found is
      // not the next to be replaced.
      c.used = ++m_useCounter;
      return &c;
    }
  return nullptr;
}

int SealedReader::loadChunks(int64_t index, int count, bool secondNeeded)
{
  // The least recently used slots, emptied first so that a failure leaves none half-filled.
  Cached* slots[2] = {nullptr, nullptr};
  for (int k = 0; k < count; ++k) {
    // For the second slot the first is left out, so two chunks never land in the same one. Unused
    // slots have `used` 0 and are therefore taken first.
    for (Cached& c : m_cache)
      if (&c != slots[0] && (!slots[k] || c.used < slots[k]->used))
        slots[k] = &c;
    slots[k]->index = -1;
    if (slots[k]->cipher.empty()) {
      slots[k]->cipher.assign(kChunkBuffer, 0);
      slots[k]->plain.assign(kChunkBytes, 0);
    }
  }
  if (!m_mac)
    m_mac = std::make_unique<ChunkMac>(m_keys.mac);
  unsigned char* const buffers[2] = {slots[0]->cipher.data(),
                                     count == 2 ? slots[1]->cipher.data() : nullptr};
  int codes[2] = {0, 0};
  readChunks(index, count, buffers, codes, *m_mac);
  for (int k = 0; k < count; ++k) {
    // A failing second chunk that was just read ahead is not reported: its slot stays empty, and
    // the error appears when that chunk itself is read.
    if (codes[k] != 0)
      return k == 0 || secondNeeded ? codes[k] : 0;
    slots[k]->index = index + k;
    slots[k]->deciphered = 0;
    slots[k]->used = ++m_useCounter;
  }
  m_lastLoaded = index + count - 1;
  return 0;
}

// Deciphers the blocks of a cached chunk that hold [from, to) and are not deciphered yet.
bool SealedReader::decipher(Cached& chunk, int64_t from, int64_t to)
{
  const int length = chunkLength(chunk.index);
  // [from, to) must not be empty. Bytes 1000 to 2999 lie in blocks 0 to 2; if block 1 is already
  // done, blocks 0 and 2 are deciphered in two separate runs.
  int block = static_cast<int>(from / kPlainBlock);
  const int last = static_cast<int>((to - 1) / kPlainBlock);
  while (block <= last) {
    if (chunk.deciphered & (uint64_t(1) << block)) {
      ++block;
      continue;
    }
    int end = block;
    while (end + 1 <= last && !(chunk.deciphered & (uint64_t(1) << (end + 1))))
      ++end;
    const int begin = block * kPlainBlock;
    // The last chunk of the file may end inside a block, so the run stops at the chunk's length.
    const int stop = std::min(length, (end + 1) * kPlainBlock);
    unsigned char iv[16];
    // `begin` is a multiple of 1024 and so of 16, which puts the run exactly on a counter block.
    chunkCounter(m_nonce, chunk.index, iv, begin / 16);
    if (!m_cipher)
      m_cipher = std::make_unique<KeyedCtr>(m_keys.enc);
    if (!m_cipher->run(iv, chunk.cipher.data() + 13 + begin, stop - begin, chunk.plain.data() + begin))
      return false;
    for (int b = block; b <= end; ++b)
      chunk.deciphered |= uint64_t(1) << b;
    block = end + 1;
  }
  return true;
}

// Returns 0 once the whole range is copied, not a count. After a failure part way, the bytes of
// earlier chunks are already in `destination`.
int SealedReader::read(int64_t offset, void* destination, int64_t length)
{
  // Written so that no sum can overflow: offset + length may exceed the int64 range.
  if (offset < 0 || length < 0 || offset > m_plainSize || length > m_plainSize - offset)
    return EDFSEAL_INVALID_ARGUMENT;
  auto* out = static_cast<unsigned char*>(destination);
  if (length == 0)
    return 0;
  // A read across a chunk border that needs both chunks from disk checks them together.
  const int64_t firstChunk = offset / kChunkBytes;
  // Offset 65000 with length 1000 ends at 65999, in chunk 1. Both chunks are needed here, so a
  // failure of either is returned.
  if ((offset + length - 1) / kChunkBytes == firstChunk + 1 && !cached(firstChunk)
      && !cached(firstChunk + 1)) {
    const int rc = loadChunks(firstChunk, 2, true);
    if (rc != 0)
      return rc;
  }
  while (length > 0) {
    const int64_t chunk = offset / kChunkBytes;
    Cached* cachedChunk = cached(chunk);
    if (!cachedChunk) {
      // Reading on from the chunk before: the next one is taken along, checked together.
      const bool ahead = m_lastLoaded == chunk - 1 && chunk + 1 < m_chunkCount && !cached(chunk + 1);
      const int rc = loadChunks(chunk, ahead ? 2 : 1, false);
      if (rc != 0)
        return rc;
      cachedChunk = cached(chunk);
    }
    const int64_t inChunk = offset - chunk * kChunkBytes;
    const int64_t n = std::min<int64_t>(length, kChunkBytes - inChunk);
    if (!decipher(*cachedChunk, inChunk, inChunk + n)) {
      // Empties the slot, so the next read of this chunk takes it from disk and checks it again.
      cachedChunk->index = -1;
      return EDFSEAL_CRYPTO_ERROR;
    }
    std::memcpy(out, cachedChunk->plain.data() + inChunk, static_cast<size_t>(n));
    out += n;
    offset += n;
    length -= n;
  }
  return 0;
}

int writeSealed(const unsigned char* plain, int64_t length, const unsigned char* key,
                const unsigned char* nonce, FILE* out)
{
  // Longer plaintexts than the reader accepts are refused rather than written unreadable.
  if ((!plain && length > 0) || length < 0 || length > kMaxPlainBytes || !key || !out)
    return EDFSEAL_INVALID_ARGUMENT;
  unsigned char freshNonce[16];
  // The same key and nonce give the same key stream, so a caller who passes a nonce must not use
  // it for two different plaintexts.
  if (!nonce) {
    if (RAND_bytes(freshNonce, sizeof freshNonce) != 1)
      return EDFSEAL_CRYPTO_ERROR;
    nonce = freshNonce;
  }
  DerivedKeys keys;
  int rc = deriveKeys(key, nonce, keys) ? writeWithKeys(plain, length, keys, nonce, out)
                                        : EDFSEAL_CRYPTO_ERROR;
  OPENSSL_cleanse(&keys, sizeof keys);
  // Buffered bytes may fail to reach the file only now. `out` is not closed, and after an error it
  // can hold part of a container.
  if (rc == 0 && fflush(out) != 0)
    rc = EDFSEAL_WRITE_ERROR;
  return rc;
}

} // namespace edfseal
