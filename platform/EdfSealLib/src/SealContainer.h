#pragma once

// The encrypted container (FORMAT.md): a fixed header, then the plaintext in chunks,
// each chunk AES-256-CTR enciphered and followed by its HMAC-SHA256 tag.

#include <cstdint>
#include <cstdio>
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

// Random access to the plaintext of one sealed file. open() checks the whole file;
// read() checks again every chunk it deciphers and keeps the last one.
class SealedReader {
public:
  SealedReader() = default;
  ~SealedReader();
  SealedReader(const SealedReader&) = delete;
  SealedReader& operator=(const SealedReader&) = delete;

  // 0 or a negative EDFSEAL_* code. The FILE stays the caller's.
  int open(FILE* file, const unsigned char* key);
  int read(int64_t offset, void* destination, int64_t length);
  int64_t plainSize() const { return m_plainSize; }

private:
  int chunkLength(int64_t index) const;
  // Reads chunk `index` (at the current position unless seek) with its tag and checks the tag.
  int readChunk(FILE* file, int64_t index, bool seek);
  int loadChunk(int64_t index);

  FILE* m_file = nullptr;
  DerivedKeys m_keys{};
  unsigned char m_nonce[16]{};
  int64_t m_plainSize = 0;
  int64_t m_chunkCount = 0;
  int64_t m_cachedChunk = -1;
  std::vector<unsigned char> m_cipher;
  std::vector<unsigned char> m_plain;
};

// Writes a sealed file; 0 or a negative EDFSEAL_* code.
int writeSealed(const unsigned char* plain, int64_t length, const unsigned char* key,
                const unsigned char* nonce, FILE* out);

} // namespace edfseal
