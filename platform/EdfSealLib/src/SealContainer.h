#pragma once

// The encrypted container (FORMAT.md): a fixed header, then the plaintext in chunks,
// each chunk AES-256-CTR enciphered and followed by its HMAC-SHA256 tag.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace edfseal {

constexpr unsigned char kMagic[8] = {'V', 'X', 'E', 'D', 'F', 'E', 0x1A, '\n'};
constexpr int kFormatVersion = 1;
constexpr int kHeaderBytes = 128;
constexpr int kChunkBytes = 65536;
constexpr int kTagBytes = 32;
constexpr int kCheckBytes = 16;
constexpr int64_t kMaxPlainBytes = int64_t(1) << 48;

struct DerivedKeys {
  unsigned char enc[32];
  unsigned char mac[32];
  unsigned char check[32];
};

// HKDF-SHA256 of the installation key with the file's nonce as salt, one key per purpose.
bool deriveKeys(const unsigned char* key, const unsigned char* nonce, DerivedKeys& keys);

class ChunkMac;
class KeyedCtr;

// Random access to the plaintext of one sealed file. open() checks the container's header
// and length, verifyAll() every chunk; read() checks again every chunk it takes from disk
// and keeps the last few checked chunks, deciphered where read.
class SealedReader {
public:
  // Deciphers bytes [from, from + length) of the chunk at hand into out, by the time the
  // visitor returns (all pieces of a chunk in one pass of the cipher).
  using ChunkPiece = std::function<void(int64_t from, int64_t length, unsigned char* out)>;
  // Sees chunk `index` (`length` plaintext bytes) during verifyAll() once it is checked,
  // possibly from several threads at once (each chunk once), and takes the pieces it needs.
  using ChunkVisitor = std::function<void(int64_t index, int length, const ChunkPiece& piece)>;

  SealedReader();
  ~SealedReader();
  SealedReader(const SealedReader&) = delete;
  SealedReader& operator=(const SealedReader&) = delete;

  // 0 or a negative EDFSEAL_* code. The FILE stays the caller's; reads do not move it.
  int open(FILE* file, const unsigned char* key);
  // Checks the tag of every chunk (on several threads for larger files) and shows each to
  // the visitor, if any. 0 or the code of the first chunk that fails.
  int verifyAll(const ChunkVisitor* visitor);
  int read(int64_t offset, void* destination, int64_t length);
  int64_t plainSize() const { return m_plainSize; }

private:
  static constexpr int kCachedChunks = 4;
  static constexpr int kPlainBlock = 1024; // deciphered on demand, 64 per chunk

  // A checked chunk: its cipher text (13 bytes of room first) and the blocks of it
  // deciphered so far.
  struct Cached {
    int64_t index = -1;
    uint64_t used = 0;
    uint64_t deciphered = 0; // one bit per plain block
    std::vector<unsigned char> cipher;
    std::vector<unsigned char> plain;
  };

  // 13 bytes of room for the tagged prefix, the cipher text, the tag.
  static constexpr int kChunkBuffer = 13 + kChunkBytes + kTagBytes;
  static_assert(kChunkBytes / kPlainBlock <= 64, "one bit per plain block");

  int chunkLength(int64_t index) const;
  // Reads chunks index .. index + count - 1 (count 1 or 2) with their tags into buffers[k]
  // (kChunkBuffer bytes each) and checks the tags; codes[k] is 0 or the chunk's failure.
  void readChunks(int64_t index, int count, unsigned char* const* buffers, int* codes,
                  ChunkMac& mac) const;
  int verifyRange(int64_t from, int64_t to, const ChunkVisitor* visitor, int64_t& failedAt) const;
  // The checked chunk if it is kept, else null.
  Cached* cached(int64_t index);
  // Reads and checks `count` (1 or 2) chunks from `index` on into the least recently used
  // slots; 0 or the first failure (of the second only when it is needed).
  int loadChunks(int64_t index, int count, bool secondNeeded);
  bool decipher(Cached& chunk, int64_t from, int64_t to);

  int m_fd = -1;
  DerivedKeys m_keys{};
  unsigned char m_nonce[16]{};
  int64_t m_plainSize = 0;
  int64_t m_chunkCount = 0;
  uint64_t m_useCounter = 0;
  int64_t m_lastLoaded = -2; // the last chunk read from disk
  Cached m_cache[kCachedChunks];
  std::unique_ptr<ChunkMac> m_mac;    // for reads after open
  std::unique_ptr<KeyedCtr> m_cipher;
};

// Runs work(0) .. work(tasks - 1) on the threads that check chunks at open, the caller's
// included. work must not throw.
void runOnCheckingThreads(int64_t tasks, const std::function<void(int64_t)>& work);

// Writes a sealed file; 0 or a negative EDFSEAL_* code.
int writeSealed(const unsigned char* plain, int64_t length, const unsigned char* key,
                const unsigned char* nonce, FILE* out);

} // namespace edfseal
