// AES-128-CBC decryption and key derivation against OpenSSL on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {
// The timed ciphers and the reference decryption share this key and kIv, which is what allows
// their outputs to be compared byte for byte.
const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kSalt[8] = {0x5A, 0x01, 0xC3, 0x7E, 0x00, 0xFF, 0x10, 0x42};

// Encrypts repeatable pseudo-random bytes with OpenSSL. The size must be a multiple of 16: padding
// is off and no final call follows, so a partial last block would stay in the context and leave
// zeros at the end of the result.
std::vector<uint8_t> Ciphertext(size_t size) {
    std::vector<uint8_t> plain(size);
    uint32_t seed = 1;
    // Takes bits 16 to 23 of a linear congruential generator, whose low bits repeat after short
    // periods. From seed 1 the first state is 1103527590, which gives the byte 0xC6.
    for (auto& b : plain) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // The extra 16 bytes are room that EVP_EncryptUpdate may ask for beyond the input length; the
    // resize below cuts them off again.
    std::vector<uint8_t> cipher(size + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, cipher.data(), &written, plain.data(), static_cast<int>(size));
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(size);
    return cipher;
}

// Supplies the expected bytes for AesCbcDecryptOurs. Nothing here resizes out, so it must already
// be as long as in.
void OpenSslDecrypt(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
    // With padding on, EVP_DecryptUpdate would hold back the last block until a final call. With
    // it off, whole blocks all come out of the one update.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
}

// Works on a state of its own, so each call starts the chain from kIv and leaves nothing behind
// for the timed loop.
void OursDecrypt(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    CipherState state;
    std::memcpy(state.key, kKey, 16);
    std::memcpy(state.iv, kIv, 16);
    PrepareDecryption(state);
    DecryptCbc(state, in.data(), static_cast<int>(in.size()), out.data());
}

void BM_AesCbcDecrypt_OpenSsl(benchmark::State& st) {
    auto in = Ciphertext(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Key setup happens once, outside the timing. The context keeps chaining between passes, so
    // from the second pass on the first block is combined with the last ciphertext block instead
    // of kIv; the amount of work stays the same.
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : st) {
        int written = 0;
        EVP_DecryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    st.SetBytesProcessed(st.iterations() * st.range(0));
}

// Selects the path first, then checks one decryption against OpenSSL, and only then measures. A
// path that cannot be selected or gives other bytes reports an error instead of a speed.
void AesCbcDecryptOurs(benchmark::State& st, CipherPath path) {
    if (!SelectCipherPath(path)) {
        st.SkipWithError("the processor has no AES instructions");
        return;
    }
    auto in = Ciphertext(static_cast<size_t>(st.range(0)));
    std::vector<uint8_t> out(in.size()), expected(in.size());
    OpenSslDecrypt(in, expected);
    OursDecrypt(in, out);
    if (out != expected) {
        st.SkipWithError("results differ from OpenSSL");
        return;
    }
    // A fresh state, because the check above used one local to OursDecrypt. Preparing it before
    // the loop keeps key setup out of the figure, as in the OpenSSL benchmark.
    CipherState state;
    std::memcpy(state.key, kKey, 16);
    std::memcpy(state.iv, kIv, 16);
    PrepareDecryption(state);
    for (auto _ : st) {
        DecryptCbc(state, in.data(), static_cast<int>(in.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(st.iterations() * st.range(0));
}
void BM_AesCbcDecrypt_OursTables(benchmark::State& st) {
    AesCbcDecryptOurs(st, CipherPath::Tables);
}
void BM_AesCbcDecrypt_OursHardware(benchmark::State& st) {
    AesCbcDecryptOurs(st, CipherPath::Hardware);
}

// 64 KiB is 4096 AES blocks and 1 MiB is 65536, so both sizes meet the whole-block rule of
// Ciphertext.
BENCHMARK(BM_AesCbcDecrypt_OpenSsl)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_AesCbcDecrypt_OursHardware)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_AesCbcDecrypt_OursTables)->Arg(64 << 10)->Arg(1 << 20);

// The derivation's byte stream: for each round the raw input (password as UTF-16LE, then
// the salt) and the three counter bytes. With keepInput on nothing rewrites it.
std::string Password(int characters) {
    std::string password;
    for (int i = 0; i < characters; ++i) password += static_cast<char>('a' + i % 26);
    return password;
}

// The zero after each character is the high byte of its UTF-16LE unit, which is right only for
// ASCII such as Password produces. 8 characters give 16 + 8 = 24 bytes, 40 give 88.
std::vector<uint8_t> RawInput(const std::string& password) {
    std::vector<uint8_t> raw;
    for (char c : password) raw.insert(raw.end(), {static_cast<uint8_t>(c), 0});
    raw.insert(raw.end(), kSalt, kSalt + 8);
    return raw;
}

std::vector<uint8_t> DerivationStream(const std::string& password) {
    auto raw = RawInput(password);
    std::vector<uint8_t> stream;
    // Shifting by 18 multiplies by the 0x40000 rounds, so the reservation is exact: for 8
    // characters (24 + 3) * 262144 = 7077888 bytes.
    stream.reserve((raw.size() + 3) << 18);
    for (uint32_t i = 0; i < 0x40000; ++i) {
        stream.insert(stream.end(), raw.begin(), raw.end());
        // The counter goes in low byte first: round 0x12345 adds 45 23 01. The last round,
        // 0x3FFFF, still fits in three bytes.
        stream.insert(stream.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                     static_cast<uint8_t>(i >> 16)});
    }
    return stream;
}

void BM_DeriveKeys_Ours(benchmark::State& st) {
    std::string password = Password(static_cast<int>(st.range(0)));
    uint8_t key[16], iv[16];
    for (auto _ : st) {
        ComputeKeys(password.c_str(), kSalt, true, key, iv);
        benchmark::DoNotOptimize(key);
    }
    // The whole stream is built here just for its length, after the loop and so outside the
    // timing.
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(DerivationStream(password).size()));
}

// The older archives' switch: same work unless a block is hashed in place and rewritten.
void BM_DeriveKeys_OursKeepInputOff(benchmark::State& st) {
    std::string password = Password(static_cast<int>(st.range(0)));
    uint8_t key[16], iv[16];
    for (auto _ : st) {
        ComputeKeys(password.c_str(), kSalt, false, key, iv);
        benchmark::DoNotOptimize(key);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(DerivationStream(password).size()));
}

// The whole stream in one call: the least work SHA-1 of these bytes can cost.
void BM_DeriveKeys_OpenSslSha1OneCall(benchmark::State& st) {
    auto stream = DerivationStream(Password(static_cast<int>(st.range(0))));
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : st) {
        EVP_Digest(stream.data(), stream.size(), digest, nullptr, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(stream.size()));
}

// The same bytes fed as the derivation feeds them, with the sixteen finalised copies.
void BM_DeriveKeys_OpenSslSha1SamePieces(benchmark::State& st) {
    auto raw = RawInput(Password(static_cast<int>(st.range(0))));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : st) {
        // Initialising again restarts the hash for each pass, since the final call at the end of
        // the previous pass finished this context.
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        for (uint32_t i = 0; i < 0x40000; ++i) {
            EVP_DigestUpdate(ctx, raw.data(), raw.size());
            const uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                        static_cast<uint8_t>(i >> 16)};
            EVP_DigestUpdate(ctx, counter, 3);
            // True for rounds 0, 0x4000 and so on up to 0x3C000, sixteen times in all. Finalising
            // ends a context, so a copy is finalised while the running hash goes on.
            if (i % 0x4000 == 0) {
                EVP_MD_CTX_copy_ex(copy, ctx);
                EVP_DigestFinal_ex(copy, digest, nullptr);
            }
        }
        EVP_DigestFinal_ex(ctx, digest, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(ctx);
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>((raw.size() + 3) << 18));
}

// Forces the portable SHA-1 for one run of BM_DeriveKeys_Ours and then puts the earlier choice
// back; otherwise later benchmarks in the same process would run on the portable path too.
void BM_DeriveKeys_OursPortableSha1(benchmark::State& st) {
    Sha1Path previous = ActiveSha1Path();
    SelectSha1Path(Sha1Path::Portable);
    BM_DeriveKeys_Ours(st);
    SelectSha1Path(previous);
}

// 8 characters: a typical password; 40: long enough that keepInput off rewrites blocks.
BENCHMARK(BM_DeriveKeys_OpenSslSha1OneCall)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKeys_OpenSslSha1SamePieces)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKeys_Ours)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKeys_OursKeepInputOff)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKeys_OursPortableSha1)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
