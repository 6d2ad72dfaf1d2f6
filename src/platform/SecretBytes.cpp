/*
 * Owns a byte vector and clears its memory before letting it go: both assignments and the
 * destructor call wipe before the old buffer is replaced or freed.
 */
#include "platform/SecretBytes.h"

#include "platform/Crypto.h"

#include <openssl/crypto.h>

namespace pellum::platform {

SecretBytes::SecretBytes(std::size_t size)
    : bytes_(size, 0)
{ }

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end())
{ }

SecretBytes::SecretBytes(std::initializer_list<std::uint8_t> bytes)
    : bytes_(bytes)
{ }

SecretBytes SecretBytes::fromString(std::string_view text)
{
    SecretBytes out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out.bytes_[i] = static_cast<std::uint8_t>(text[i]);
    return out;
}

SecretBytes::SecretBytes(const SecretBytes &other)
    : bytes_(other.bytes_)
{ }

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : bytes_(std::move(other.bytes_))
{
    other.bytes_.clear();
}

SecretBytes &SecretBytes::operator=(const SecretBytes &other)
{
    // Wiping first would destroy the source in a self-assignment.
    if (this != &other) {
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    wipe();
}

void SecretBytes::wipe()
{
    // Unlike a plain memset before a free, this call is not optimised away; it must come before
    // clear, while the size still covers the bytes.
    if (!bytes_.empty())
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
    bytes_.shrink_to_fit();
}

bool SecretBytes::isAllZero() const
{
    // Combines all bytes without an early exit, so the time does not depend on where a non-zero
    // byte sits.
    std::uint8_t acc = 0;
    for (auto b : bytes_)
        acc |= b;
    return acc == 0;
}

bool operator==(const SecretBytes &a, const SecretBytes &b)
{
    return constantTimeEqual(a.span(), b.span());
}

} // namespace pellum::platform
