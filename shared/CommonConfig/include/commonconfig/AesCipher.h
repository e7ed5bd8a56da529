#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

// AES block cipher with a 256-bit key (FIPS-197), as a plain work area: set the key, expand
// it, then put a block into the input, call encryptBlock()/decryptBlock() and read the output.
// One work area per thread. Runs of blocks go through OpenSSL's AES (encryptBlocks() and
// decryptBlocks(): electronic code book, no padding), with the same results block by block.
class AesCipher
{
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeySize = 32;

    AesCipher() = default;
    // Sets the cipher key (32 bytes) and expands it.
    explicit AesCipher(const std::uint8_t* key);
    ~AesCipher(); // wipes the key material
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    void setKey(const std::uint8_t* key); // copies 32 bytes; call keyExpansion() next
    void keyExpansion();
    void encryptBlock(); // input block -> output block
    void decryptBlock(); // inverse cipher, input block -> output block

    // Convenience: copies `in` (16 bytes) into the input block, transforms it and copies the
    // output block to `out` (may equal `in`).
    void encrypt(const std::uint8_t* in, std::uint8_t* out);
    void decrypt(const std::uint8_t* in, std::uint8_t* out);

    // `blocks` whole blocks of `in` transformed one by one into `out` (may equal `in`); false
    // (and `out` undefined) when OpenSSL fails or the key was never set.
    bool encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
    bool decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

    std::uint8_t* inputBlock() { return in; }
    const std::uint8_t* outputBlock() const { return out; }

    void subBytes();
    void invSubBytes();
    void mixColumns();
    void invMixColumns();

private:
    void shiftRows();
    void invShiftRows();
    void addRoundKey(int round);
    bool runBlocks(bool encrypt, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
    static void releaseContexts(AesCipher& cipher);

    std::uint8_t in[kBlockSize] = {};
    std::uint8_t out[kBlockSize] = {};
    std::uint8_t state[4][4] = {}; // state[r][c] = input byte r + 4c
    std::uint8_t roundKey[240] = {};
    std::uint8_t cipherKey[kKeySize] = {};
    int Nk = 8;
    int Nr = 14;
    bool keySet = false;
    evp_cipher_ctx_st* contexts[2] = {nullptr, nullptr}; // deciphering, enciphering; made on first use
    // Frees the contexts; set by the first run, so that the block-by-block cipher alone does not
    // reference the crypto library (the runs live in a source of their own).
    void (*releaseRuns)(AesCipher&) = nullptr;
};
