#include <commonconfig/AesCipher.h>

#include <openssl/evp.h>

#include <climits>

// Runs of blocks through OpenSSL, apart from the block-by-block cipher: a program that only
// ciphers single blocks (the stored passwords) does not load the crypto library.

void AesCipher::releaseContexts(AesCipher& cipher)
{
    // Freeing a context wipes its key schedule.
    for (evp_cipher_ctx_st*& context : cipher.contexts) {
        EVP_CIPHER_CTX_free(context);
        context = nullptr;
    }
}

bool AesCipher::runBlocks(bool encrypt, const std::uint8_t* input, std::uint8_t* output, std::size_t blocks)
{
    if (!keySet)
        return false;
    EVP_CIPHER_CTX*& context = contexts[encrypt ? 1 : 0];
    if (!context) {
        releaseRuns = &AesCipher::releaseContexts;
        context = EVP_CIPHER_CTX_new();
        if (!context)
            return false;
        if (EVP_CipherInit_ex(context, EVP_aes_256_ecb(), nullptr, cipherKey, nullptr, encrypt ? 1 : 0) != 1
            || EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
            EVP_CIPHER_CTX_free(context);
            context = nullptr;
            return false;
        }
    }
    // Electronic code book keeps no state between blocks: runs of any length, in pieces that fit
    // the interface's int lengths.
    constexpr std::size_t kMaxRun = (INT_MAX / kBlockSize) * static_cast<std::size_t>(kBlockSize);
    std::size_t remaining = blocks * kBlockSize;
    while (remaining > 0) {
        const std::size_t run = remaining < kMaxRun ? remaining : kMaxRun;
        int written = 0;
        if (EVP_CipherUpdate(context, output, &written, input, static_cast<int>(run)) != 1
            || written != static_cast<int>(run))
            return false;
        input += run;
        output += run;
        remaining -= run;
    }
    return true;
}

bool AesCipher::encryptBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t blocks)
{
    return runBlocks(true, input, output, blocks);
}

bool AesCipher::decryptBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t blocks)
{
    return runBlocks(false, input, output, blocks);
}
