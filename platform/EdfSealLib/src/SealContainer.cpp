#include "SealContainer.h"

#include <edfseallib/edfseallib.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace edfseal {

namespace {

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

bool hmac(const unsigned char* key, const unsigned char* data, size_t length, unsigned char* out)
{
  unsigned int outLength = 0;
  return HMAC(EVP_sha256(), key, 32, data, length, out, &outLength) != nullptr && outLength == 32;
}

// Counter block of the first AES block of a chunk: the nonce as a 128-bit big-endian number
// plus the chunk's first block index, so the key stream runs on unbroken over the file.
void chunkCounter(const unsigned char* nonce, int64_t chunkIndex, unsigned char* iv)
{
  uint64_t add = static_cast<uint64_t>(chunkIndex) * (kChunkBytes / 16);
  unsigned carry = 0;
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
  putLe(buffer, static_cast<uint64_t>(index), 8);
  putLe(buffer + 8, static_cast<uint64_t>(length), 4);
  buffer[12] = last ? 1 : 0;
  return hmac(macKey, buffer, static_cast<size_t>(length) + 13, tag);
}

bool keyCheckValue(const DerivedKeys& keys, unsigned char* out)
{
  static const char kText[] = "edfe key check";
  unsigned char full[32];
  if (!hmac(keys.check, reinterpret_cast<const unsigned char*>(kText), sizeof kText - 1, full))
    return false;
  std::memcpy(out, full, kCheckBytes);
  return true;
}

void buildHeaderStart(unsigned char* h, int64_t plainLength, const unsigned char* nonce)
{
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
  SHA256(h, 64, h + 64);
  if (!hmac(keys.mac, h, 96, h + 96))
    return EDFSEAL_CRYPTO_ERROR;
  if (fwrite(h, 1, kHeaderBytes, out) != static_cast<size_t>(kHeaderBytes))
    return EDFSEAL_WRITE_ERROR;

  std::vector<unsigned char> buffer(13 + kChunkBytes + kTagBytes);
  const int64_t chunks = chunkCountFor(length);
  int rc = 0;
  for (int64_t i = 0; i < chunks && rc == 0; ++i) {
    const int n = static_cast<int>(i + 1 < chunks ? kChunkBytes : length - i * int64_t(kChunkBytes));
    unsigned char iv[16];
    chunkCounter(nonce, i, iv);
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

SealedReader::~SealedReader()
{
  OPENSSL_cleanse(&m_keys, sizeof m_keys);
  if (!m_plain.empty())
    OPENSSL_cleanse(m_plain.data(), m_plain.size());
}

int SealedReader::open(FILE* file, const unsigned char* key)
{
  m_file = file;
  m_cachedChunk = -1;
  if (fseeko(file, 0, SEEK_END) != 0)
    return EDFSEAL_READ_ERROR;
  const int64_t fileSize = ftello(file);
  if (fileSize < 0 || fseeko(file, 0, SEEK_SET) != 0)
    return EDFSEAL_READ_ERROR;

  unsigned char h[kHeaderBytes];
  const size_t got = fread(h, 1, kHeaderBytes, file);
  if (got < 8 || std::memcmp(h, kMagic, 8) != 0)
    return ferror(file) ? EDFSEAL_READ_ERROR : EDFSEAL_NOT_SEALED;
  if (got < static_cast<size_t>(kHeaderBytes))
    return ferror(file) ? EDFSEAL_READ_ERROR : EDFSEAL_DAMAGED;

  // A key-independent digest first: a damaged header must not look like a wrong key.
  unsigned char digest[32];
  SHA256(h, 64, digest);
  if (CRYPTO_memcmp(digest, h + 64, 32) != 0)
    return EDFSEAL_DAMAGED;
  if (getLe(h + 8, 2) != kFormatVersion || getLe(h + 10, 2) != kHeaderBytes
      || getLe(h + 12, 4) != kChunkBytes)
    return EDFSEAL_UNSUPPORTED_VERSION;
  const uint64_t plainLength = getLe(h + 16, 8);
  if (plainLength > static_cast<uint64_t>(kMaxPlainBytes))
    return EDFSEAL_DAMAGED;
  m_plainSize = static_cast<int64_t>(plainLength);
  std::memcpy(m_nonce, h + 24, 16);

  if (!deriveKeys(key, m_nonce, m_keys))
    return EDFSEAL_CRYPTO_ERROR;
  unsigned char check[kCheckBytes];
  if (!keyCheckValue(m_keys, check))
    return EDFSEAL_CRYPTO_ERROR;
  if (CRYPTO_memcmp(check, h + 40, kCheckBytes) != 0)
    return EDFSEAL_WRONG_KEY;
  unsigned char mac[32];
  if (!hmac(m_keys.mac, h, 96, mac))
    return EDFSEAL_CRYPTO_ERROR;
  if (CRYPTO_memcmp(mac, h + 96, 32) != 0)
    return EDFSEAL_DAMAGED;

  m_chunkCount = chunkCountFor(m_plainSize);
  if (fileSize != kHeaderBytes + m_plainSize + m_chunkCount * kTagBytes)
    return EDFSEAL_DAMAGED;

  // Check every chunk now, so that a damaged file is refused at open and not half-way
  // through an analysis.
  m_cipher.assign(13 + kChunkBytes + kTagBytes, 0);
  for (int64_t i = 0; i < m_chunkCount; ++i) {
    const int rc = readChunk(file, i, false);
    if (rc != 0)
      return rc;
  }
  m_plain.assign(kChunkBytes, 0);
  return 0;
}

int SealedReader::chunkLength(int64_t index) const
{
  return static_cast<int>(index + 1 < m_chunkCount ? kChunkBytes
                                                   : m_plainSize - index * int64_t(kChunkBytes));
}

int SealedReader::readChunk(FILE* file, int64_t index, bool seek)
{
  const int length = chunkLength(index);
  unsigned char* cipher = m_cipher.data() + 13;
  if (seek && fseeko(file, kHeaderBytes + index * int64_t(kChunkBytes + kTagBytes), SEEK_SET) != 0)
    return EDFSEAL_READ_ERROR;
  if (fread(cipher, 1, static_cast<size_t>(length) + kTagBytes, file)
      != static_cast<size_t>(length) + kTagBytes)
    return EDFSEAL_READ_ERROR;
  unsigned char tag[32];
  if (!chunkTag(m_keys.mac, index, length, index + 1 == m_chunkCount, m_cipher.data(), tag))
    return EDFSEAL_CRYPTO_ERROR;
  if (CRYPTO_memcmp(tag, cipher + length, kTagBytes) != 0)
    return EDFSEAL_DAMAGED;
  return 0;
}

int SealedReader::loadChunk(int64_t index)
{
  if (index == m_cachedChunk)
    return 0;
  m_cachedChunk = -1;
  const int rc = readChunk(m_file, index, true);
  if (rc != 0)
    return rc;
  unsigned char iv[16];
  chunkCounter(m_nonce, index, iv);
  if (!ctr(m_keys.enc, iv, m_cipher.data() + 13, chunkLength(index), m_plain.data()))
    return EDFSEAL_CRYPTO_ERROR;
  m_cachedChunk = index;
  return 0;
}

int SealedReader::read(int64_t offset, void* destination, int64_t length)
{
  // Written so that no sum can overflow: offset + length may exceed the int64 range.
  if (offset < 0 || length < 0 || offset > m_plainSize || length > m_plainSize - offset)
    return EDFSEAL_INVALID_ARGUMENT;
  auto* out = static_cast<unsigned char*>(destination);
  while (length > 0) {
    const int64_t chunk = offset / kChunkBytes;
    const int rc = loadChunk(chunk);
    if (rc != 0)
      return rc;
    const int64_t inChunk = offset - chunk * kChunkBytes;
    const int64_t n = std::min<int64_t>(length, kChunkBytes - inChunk);
    std::memcpy(out, m_plain.data() + inChunk, static_cast<size_t>(n));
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
  if (!nonce) {
    if (RAND_bytes(freshNonce, sizeof freshNonce) != 1)
      return EDFSEAL_CRYPTO_ERROR;
    nonce = freshNonce;
  }
  DerivedKeys keys;
  int rc = deriveKeys(key, nonce, keys) ? writeWithKeys(plain, length, keys, nonce, out)
                                        : EDFSEAL_CRYPTO_ERROR;
  OPENSSL_cleanse(&keys, sizeof keys);
  if (rc == 0 && fflush(out) != 0)
    rc = EDFSEAL_WRITE_ERROR;
  return rc;
}

} // namespace edfseal
