/*
 * Wraps OpenSSL for AES-256-GCM, HKDF, PBKDF2, SHA-256, HMAC and random bytes. Wrong key, nonce or
 * tag sizes and library failures mostly throw CryptoLibraryError, while opening a box returns
 * false when it does not authenticate. Sealing borrows a context kept per thread and scrubs it on
 * the way out; opening keeps its context in a GcmOpener, which sets the key up again when the key
 * changes. Nonces come from a block of random bytes kept per thread, which is thrown away after a
 * fork.
 */
#include "platform/Crypto.h"
#include "platform/Nonce.h"
#include "platform/WipingFree.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace pellum::platform {
namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// The EVP calls used here take lengths as int. A size above INT_MAX, 2147483647, would turn
// negative or be cut short in a plain cast, so it throws instead.
int toInt(std::size_t n)
{
    if (n > static_cast<std::size_t>(INT_MAX))
        throw CryptoLibraryError("input too large");
    return static_cast<int>(n);
}

// Runs before any OpenSSL call that takes the raw pointers: the library reads 32 key bytes and 12
// nonce bytes from them without knowing how long the buffers are.
void checkGcmParameters(const SecretBytes &key, std::span<const std::uint8_t> nonce)
{
    if (key.size() != kAesKeySize)
        throw CryptoLibraryError("AES-256-GCM needs a 32-byte key");
    if (nonce.size() != kGcmNonceSize)
        throw CryptoLibraryError("AES-GCM needs a 12-byte nonce");
}

// Fetched once: the legacy EVP_aes_256_gcm() handle makes every init look
// the implementation up again.
const EVP_CIPHER *aes256gcm()
{
    // The handle is shared by all threads and never freed. A failed fetch is kept as well, so
    // later calls throw again without another attempt.
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher)
        throw CryptoLibraryError("AES-256-GCM unavailable");
    return cipher;
}

// EVP update calls want a non-null pointer even for empty input.
const unsigned char *ptr(std::span<const std::uint8_t> s)
{
    static const unsigned char empty = 0;
    return s.empty() ? &empty : s.data();
}

// One context per thread for sealing, kept between calls so that each seal
// only sets its key and nonce. Every call sets both; on the way out the
// context is keyed with zeros, so no key or hash subkey of a caller stays in
// it between calls.
class SealingContext {
public:
    // Sets up the cipher and the nonce length ahead of time, under a zero key. When a library call
    // refuses, the context is left null, which threadSealingContext() takes as the sign to build
    // another.
    SealingContext()
        : ctx_(EVP_CIPHER_CTX_new())
    {
        static const unsigned char zeros[kAesKeySize] = {};
        if (!ctx_ || EVP_EncryptInit_ex(ctx_.get(), aes256gcm(), nullptr, zeros, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, toInt(kGcmNonceSize), nullptr) != 1)
            ctx_.reset();
    }

    // The context, or null when the library could not make one.
    EVP_CIPHER_CTX *get() const { return ctx_.get(); }

    // Puts the context back to a zero key; a context that refuses is
    // dropped, so the next seal makes a new one.
    void scrub()
    {
        // The null cipher argument keeps the cipher already chosen, so this replaces the key
        // schedule and the hash subkey without a new lookup.
        static const unsigned char zeros[kAesKeySize] = {};
        if (ctx_ && EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, zeros, nullptr) != 1)
            ctx_.reset();
    }

    void drop() { ctx_.reset(); }

private:
    CipherCtx ctx_;
};

SealingContext &threadSealingContext()
{
    thread_local SealingContext context;
    // Null after a failed construction, a drop() or a refused scrub(). If the new one fails too,
    // null is handed on and aesGcmSealInto() throws.
    if (!context.get())
        context = SealingContext();
    return context;
}

// Scrubs in its destructor, so the caller's key leaves the context on the throwing paths of a seal
// too.
class ScrubOnExit {
public:
    explicit ScrubOnExit(SealingContext &context)
        : context_(context)
    { }
    ~ScrubOnExit() { context_.scrub(); }
    ScrubOnExit(const ScrubOnExit &) = delete;
    ScrubOnExit &operator=(const ScrubOnExit &) = delete;

private:
    SealingContext &context_;
};

// Counts forks, so that a child never hands out a nonce its parent may
// hand out too.
std::atomic<std::uint64_t> forkCount { 0 };

// Registered by randomNonce() as the handler that runs in the child after a fork. The parent's
// count stays as it was, so the parent goes on using its block.
void countFork()
{
    forkCount.fetch_add(1, std::memory_order_relaxed);
}

// Random bytes for 64 nonces of 12 bytes, 768 in all, so that the generator is called once for 64
// seals. `next` is the index of the first nonce not yet handed out, and `forks` is the fork count
// at the time the block was filled.
struct NonceBlock {
    static constexpr std::size_t kNonces = 64;
    std::array<std::uint8_t, kNonces * kGcmNonceSize> bytes {};
    std::size_t next = kNonces; // nothing left: fetched on first use
    std::uint64_t forks = 0;

    ~NonceBlock() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// For the scope of a call into OpenSSL that overwrites what it frees: the
// program's wiping free leaves the calling thread's frees unwiped, when the
// program has it (WipingFree.h).
struct FreesLeftToOpenSSL {
    FreesLeftToOpenSSL()
    {
        // The function's address is null when the program does not define it, so it is tested
        // before the call.
        if (&leaveFreedBlocksUnwiped != nullptr)
            leaveFreedBlocksUnwiped(true);
    }
    ~FreesLeftToOpenSSL()
    {
        if (&leaveFreedBlocksUnwiped != nullptr)
            leaveFreedBlocksUnwiped(false);
    }
    FreesLeftToOpenSSL(const FreesLeftToOpenSSL &) = delete;
    FreesLeftToOpenSSL &operator=(const FreesLeftToOpenSSL &) = delete;
};

} // namespace

// Keeps OpenSSL from registering its cleanup to run at exit. It has to come before any other use
// of the library, since the first use initialises it with the default, which does register it.
void startCryptoLibrary()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

std::array<std::uint8_t, kGcmNonceSize> randomNonce()
{
    static std::once_flag watchForks;
    // The handler must be in place before the first block is filled; a fork between the two would
    // leave parent and child with the same nonces and nothing to tell them apart.
    std::call_once(watchForks, [] { pthread_atfork(nullptr, nullptr, &countFork); });
    thread_local NonceBlock block;
    const std::uint64_t forks = forkCount.load(std::memory_order_relaxed);
    // A child inherits a copy of the forking thread's block. Its count is then one ahead of
    // block.forks, so the rest of the copy is dropped and a new block is fetched.
    if (block.next == NonceBlock::kNonces || block.forks != forks) {
        // Marks the block as used up before it is overwritten: if RAND_bytes fails, the next call
        // fetches again instead of handing out what the failure left behind.
        block.next = NonceBlock::kNonces;
        if (RAND_bytes(block.bytes.data(), toInt(block.bytes.size())) != 1)
            throw CryptoLibraryError("no secure random bytes");
        block.next = 0;
        block.forks = forks;
    }
    std::array<std::uint8_t, kGcmNonceSize> nonce;
    // With next at 5, the slot is bytes 60 to 71. It is wiped once copied, so a nonce handed out
    // does not stay in the block.
    std::uint8_t *slot = block.bytes.data() + block.next * kGcmNonceSize;
    std::memcpy(nonce.data(), slot, kGcmNonceSize);
    OPENSSL_cleanse(slot, kGcmNonceSize);
    ++block.next;
    return nonce;
}

// Writes the ciphertext and right after it the tag, so `out` needs plaintext.size() + 16 bytes:
// for 100 bytes of plaintext, the ciphertext fills 0 to 99 and the tag 100 to 115. The nonce must
// not have been used before with the same key, as a repeat breaks both the secrecy and the
// authentication of GCM; nothing here checks that.
void aesGcmSealInto(const SecretBytes &key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> aad, std::uint8_t *out)
{
    checkGcmParameters(key, nonce);
    SealingContext &context = threadSealingContext();
    EVP_CIPHER_CTX *ctx = context.get();
    if (!ctx)
        throw CryptoLibraryError("EVP_CIPHER_CTX_new failed");
    const ScrubOnExit scrub(context);
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) {
        // The scrub that follows during unwinding finds no context and does nothing.
        context.drop();
        throw CryptoLibraryError("AES-GCM init failed");
    }
    int len = 0;
    // A null output pointer is how EVP is told that the bytes are associated data, which has to be
    // fed before the plaintext.
    if (!aad.empty() && EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), toInt(aad.size())) != 1)
        throw CryptoLibraryError("AES-GCM associated data failed");
    if (!plaintext.empty() && EVP_EncryptUpdate(ctx, out, &len, plaintext.data(), toInt(plaintext.size())) != 1)
        throw CryptoLibraryError("AES-GCM encryption failed");
    // GCM has no padding, so the final call computes the tag and writes no bytes; the scratch
    // block just gives it a valid pointer.
    unsigned char scratch[16];
    if (EVP_EncryptFinal_ex(ctx, scratch, &len) != 1)
        throw CryptoLibraryError("AES-GCM final failed");
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, toInt(kGcmTagSize), out + plaintext.size()) != 1)
        throw CryptoLibraryError("AES-GCM tag failed");
}

GcmBox aesGcmSeal(const SecretBytes &key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> aad)
{
    Bytes out(plaintext.size() + kGcmTagSize);
    aesGcmSealInto(key, nonce, plaintext, aad, out.data());
    GcmBox box;
    // The tag has to be copied out before the resize below cuts it off.
    box.tag.assign(out.end() - static_cast<std::ptrdiff_t>(kGcmTagSize), out.end());
    out.resize(plaintext.size());
    box.ciphertext = std::move(out);
    return box;
}

// The context and the key it was given.
struct GcmOpener::Context {
    CipherCtx ctx;
    SecretBytes key;
};

GcmOpener::GcmOpener() = default;

GcmOpener::~GcmOpener() = default;

// Decrypts into `out`, which needs ciphertext.size() bytes, before the tag has been checked. The
// content of `out` may therefore be used only after a true result; on false it has been wiped.
bool GcmOpener::openInto(const SecretBytes &key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag, std::span<const std::uint8_t> aad,
    std::uint8_t *out)
{
    checkGcmParameters(key, nonce);
    if (tag.size() != kGcmTagSize)
        throw CryptoLibraryError("AES-GCM needs a 16-byte tag");
    // For a run of boxes under one key this is skipped after the first, and just the nonce is set
    // below. The new context is built aside and stored once it is complete, so a throw in between
    // leaves context_ empty, not half set up.
    if (!context_ || !(context_->key == key)) {
        // A context that failed half-way is never used again.
        context_.reset();
        auto fresh = std::make_unique<Context>();
        fresh->ctx.reset(EVP_CIPHER_CTX_new());
        if (!fresh->ctx)
            throw CryptoLibraryError("EVP_CIPHER_CTX_new failed");
        if (EVP_DecryptInit_ex(fresh->ctx.get(), aes256gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(fresh->ctx.get(), EVP_CTRL_GCM_SET_IVLEN, toInt(kGcmNonceSize), nullptr) != 1
            || EVP_DecryptInit_ex(fresh->ctx.get(), nullptr, nullptr, key.data(), nullptr) != 1)
            throw CryptoLibraryError("AES-GCM init failed");
        fresh->key = key;
        context_ = std::move(fresh);
    }
    EVP_CIPHER_CTX *ctx = context_->ctx.get();
    // Null cipher and key keep those already in the context; the new nonce also resets what an
    // earlier message, even one that failed, left behind.
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1) {
        context_.reset();
        throw CryptoLibraryError("AES-GCM init failed");
    }
    int len = 0;
    bool ok = aad.empty() || EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), toInt(aad.size())) == 1;
    if (ok && !ciphertext.empty())
        ok = EVP_DecryptUpdate(ctx, out, &len, ciphertext.data(), toInt(ciphertext.size())) == 1;
    // The control call takes a pointer to non-const, hence the copy. The tag must be set before
    // the final call, which compares it with the computed one.
    unsigned char tagCopy[kGcmTagSize];
    std::copy(tag.begin(), tag.end(), tagCopy);
    if (ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, toInt(kGcmTagSize), tagCopy) != 1) {
        context_.reset();
        throw CryptoLibraryError("AES-GCM tag failed");
    }
    unsigned char scratch[16];
    ok = ok && EVP_DecryptFinal_ex(ctx, scratch, &len) == 1;
    if (!ok && !ciphertext.empty())
        OPENSSL_cleanse(out, ciphertext.size());
    return ok;
}

// For a single box: the opener and its copy of the key go when the call returns.
bool aesGcmOpenInto(const SecretBytes &key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag, std::span<const std::uint8_t> aad,
    std::uint8_t *out)
{
    GcmOpener opener;
    return opener.openInto(key, nonce, ciphertext, tag, aad, out);
}

bool aesGcmOpen(const SecretBytes &key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> ciphertext,
    std::span<const std::uint8_t> tag, std::span<const std::uint8_t> aad, Bytes &plaintext)
{
    // Decrypts into a buffer of its own, so `plaintext` keeps its former content when the box does
    // not open.
    Bytes out(ciphertext.size());
    if (!aesGcmOpenInto(key, nonce, ciphertext, tag, aad, out.data()))
        return false;
    plaintext = std::move(out);
    return true;
}

// Runs both steps of HKDF, extract and expand, as no mode is set. SHA-256 allows at most 255
// blocks of 32 bytes, so a length above 8160 makes the derivation fail and throws.
SecretBytes hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
    std::span<const std::uint8_t> info, std::size_t length)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    if (!kdf)
        throw CryptoLibraryError("HKDF unavailable");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
    if (!ctx)
        throw CryptoLibraryError("HKDF context failed");
    char digest[] = "SHA256";
    // Room for the digest, the key, the optional salt and info, and the end marker. The array
    // points at the caller's buffers, which are not copied before the derivation.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++]
        = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t *>(ptr(ikm)), ikm.size());
    // An empty salt is left out; HKDF then uses a block of zeros in its place.
    if (!salt.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t *>(salt.data()), salt.size());
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t *>(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    SecretBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        throw CryptoLibraryError("HKDF derivation failed");
    return out;
}

// The size of `out` on entry sets how many bytes are derived. Returns false for an iteration count
// that is zero or does not fit an int, for an empty `out` and when the library fails, but a
// password or salt too long for an int throws.
bool pbkdf2HmacSha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
    std::uint32_t iterations, SecretBytes &out)
{
    if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) || out.empty())
        return false;
    const char *pass = reinterpret_cast<const char *>(ptr(password));
    // OpenSSL overwrites its copy of the password and each digest state
    // before it frees them (OPENSSL_clear_free), and frees and allocates
    // digest states four times a round: the program's wiping free, where it
    // has one, leaves this thread's frees to it meanwhile instead of
    // overwriting them a second time, which made the derivation 13 to 17 %
    // slower.
    const FreesLeftToOpenSSL frees;
    return PKCS5_PBKDF2_HMAC(pass, toInt(password.size()), ptr(salt), toInt(salt.size()), static_cast<int>(iterations),
               EVP_sha256(), toInt(out.size()), out.data())
        == 1;
}

Bytes sha256(std::span<const std::uint8_t> data)
{
    Bytes out(32);
    unsigned int len = 0;
    if (EVP_Digest(ptr(data), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
        throw CryptoLibraryError("SHA-256 failed");
    return out;
}

Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), toInt(count)) != 1)
        throw CryptoLibraryError("no secure random bytes");
    return out;
}

// Draws from OpenSSL's private generator, kept apart from the one behind randomBytes(), whose
// output may be seen by others, as nonces are.
SecretBytes randomSecret(std::size_t count)
{
    SecretBytes out(count);
    if (count > 0 && RAND_priv_bytes(out.data(), toInt(count)) != 1)
        throw CryptoLibraryError("no secure random bytes");
    return out;
}

// The time taken does not depend on where the contents differ. Unequal lengths return at once, so
// the length itself is not hidden.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    // An empty key is padded with zeros; the library wants a valid pointer.
    static const std::uint8_t noKey = 0;
    static const std::uint8_t noData = 0;
    Bytes out(32);
    std::size_t length = 0;
    // The call returns a null pointer on failure. The length is compared too, so that a result
    // other than 32 bytes is never passed on.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &noKey : key.data(), key.size(),
            data.empty() ? &noData : data.data(), data.size(), out.data(), out.size(), &length)
        || length != out.size())
        throw CryptoLibraryError("HMAC-SHA256 failed");
    return out;
}

} // namespace pellum::platform
