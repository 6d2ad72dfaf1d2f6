#include "platform/P256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <mutex>

namespace pellum::platform {
namespace {

struct Deleter {
    void operator()(BIGNUM *p) const { BN_clear_free(p); }
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
    void operator()(BN_CTX *p) const { BN_CTX_free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Deleter>;

const EC_GROUP *group()
{
    static EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    if (!g)
        throw CryptoLibraryError("P-256 unavailable");
    return g;
}

constexpr char kGroupName[] = "prime256v1";

// An EVP key from parameters built by `fill`; null when the library refuses.
template <typename Fill> Owned<EVP_PKEY> keyFromData(int selection, Fill fill)
{
    Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder
        || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0)
        || !fill(builder.get()))
        return nullptr;
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params)
        return nullptr;
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
        return nullptr;
    return Owned<EVP_PKEY>(key);
}

// The point of the 65 bytes, or null when they are not 0x04 ‖ X ‖ Y of a
// point on the curve.
Owned<EC_POINT> parsePoint(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != kP256PointSize || bytes[0] != 0x04)
        return nullptr;
    Owned<EC_POINT> point(EC_POINT_new(group()));
    if (!point || EC_POINT_oct2point(group(), point.get(), bytes.data(), bytes.size(), nullptr) != 1
        || EC_POINT_is_on_curve(group(), point.get(), nullptr) != 1 || EC_POINT_is_at_infinity(group(), point.get()))
        return nullptr;
    return point;
}

} // namespace

struct P256PrivateKey::State {
    std::mutex mutex;
    Owned<EVP_PKEY> key;
    SecretBytes scalar;
    Bytes point;
};

std::optional<P256PrivateKey> P256PrivateKey::fromScalar(std::span<const std::uint8_t> scalar)
{
    if (scalar.size() != kP256ScalarSize)
        return std::nullopt;
    Owned<BIGNUM> d(BN_secure_new());
    if (!d)
        throw CryptoLibraryError("out of memory");
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (!BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get()))
        throw CryptoLibraryError("scalar not read");
    // 1 ≤ d < n.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group())) >= 0)
        return std::nullopt;

    Owned<BN_CTX> bnContext(BN_CTX_secure_new());
    Owned<EC_POINT> q(EC_POINT_new(group()));
    if (!bnContext || !q || EC_POINT_mul(group(), q.get(), d.get(), nullptr, nullptr, bnContext.get()) != 1)
        throw CryptoLibraryError("public point not computed");
    Bytes point(kP256PointSize);
    if (EC_POINT_point2oct(group(), q.get(), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(),
            bnContext.get())
        != kP256PointSize)
        throw CryptoLibraryError("public point not written");

    Owned<EVP_PKEY> key = keyFromData(EVP_PKEY_KEYPAIR, [&](OSSL_PARAM_BLD *b) {
        return OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_PRIV_KEY, d.get())
            && OSSL_PARAM_BLD_push_octet_string(b, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    });
    if (!key)
        throw CryptoLibraryError("private key not built");

    P256PrivateKey result;
    result.state_ = std::make_shared<State>();
    result.state_->key = std::move(key);
    result.state_->scalar = SecretBytes(scalar);
    result.state_->point = std::move(point);
    return result;
}

P256PrivateKey P256PrivateKey::generate()
{
    // Rejection sampling: a 32-byte value lies outside [1, n) with a
    // probability of about 2^-32.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const SecretBytes candidate = randomSecret(kP256ScalarSize);
        if (std::optional<P256PrivateKey> key = fromScalar(candidate.span()))
            return std::move(*key);
    }
    throw CryptoLibraryError("no P-256 scalar drawn");
}

bool P256PrivateKey::valid() const
{
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->key != nullptr;
}

SecretBytes P256PrivateKey::scalar() const
{
    if (!state_)
        throw CryptoLibraryError("no private key");
    std::lock_guard lock(state_->mutex);
    if (!state_->key)
        throw CryptoLibraryError("private key closed");
    return state_->scalar;
}

const Bytes &P256PrivateKey::publicPoint() const
{
    if (!state_)
        throw CryptoLibraryError("no private key");
    std::lock_guard lock(state_->mutex);
    if (!state_->key)
        throw CryptoLibraryError("private key closed");
    return state_->point;
}

void P256PrivateKey::close()
{
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    state_->key.reset(); // the library clears the scalar it holds
    state_->scalar.wipe();
    state_->point.clear();
}

bool isP256PublicPoint(std::span<const std::uint8_t> point)
{
    return parsePoint(point) != nullptr;
}

std::optional<SecretBytes> p256SharedSecret(const P256PrivateKey &key, std::span<const std::uint8_t> peerPoint)
{
    if (!parsePoint(peerPoint))
        return std::nullopt;
    Owned<EVP_PKEY> peer = keyFromData(EVP_PKEY_PUBLIC_KEY, [&](OSSL_PARAM_BLD *b) {
        return OSSL_PARAM_BLD_push_octet_string(b, OSSL_PKEY_PARAM_PUB_KEY, peerPoint.data(), peerPoint.size());
    });
    if (!peer)
        return std::nullopt;
    if (!key.state_)
        throw CryptoLibraryError("no private key");

    std::lock_guard lock(key.state_->mutex);
    if (!key.state_->key)
        throw CryptoLibraryError("private key closed");
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.state_->key.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) <= 0)
        throw CryptoLibraryError("key agreement refused");
    std::size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) <= 0 || length != kP256ScalarSize)
        throw CryptoLibraryError("key agreement failed");
    SecretBytes secret(kP256ScalarSize);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) <= 0 || length != kP256ScalarSize)
        throw CryptoLibraryError("key agreement failed");
    return secret;
}

} // namespace pellum::platform
