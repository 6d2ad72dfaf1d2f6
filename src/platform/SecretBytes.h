#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace pellum::platform {

// Bytes that hold key material. The buffer is wiped when the value is
// destroyed, reassigned or moved from, copies are deep, and equality takes
// constant time for equal lengths.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size); // zero-filled
    SecretBytes(std::span<const std::uint8_t> bytes);
    SecretBytes(std::initializer_list<std::uint8_t> bytes);
    static SecretBytes fromString(std::string_view text);

    SecretBytes(const SecretBytes &other);
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(const SecretBytes &other);
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    ~SecretBytes();

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::uint8_t *data() const { return bytes_.data(); }
    std::uint8_t *data() { return bytes_.data(); }
    std::span<const std::uint8_t> span() const { return bytes_; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    // True for an empty value too.
    bool isAllZero() const;
    void wipe();

    friend bool operator==(const SecretBytes &a, const SecretBytes &b);

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace pellum::platform
