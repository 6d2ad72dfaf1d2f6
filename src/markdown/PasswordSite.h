#pragma once

// The parsed website of a password entry, as far as links need it: whether
// a website text reads as an address, and its scheme.

#include <QString>

#include <optional>

namespace pellum::PasswordSite {

struct Address {
    QString scheme; // lowercased
    QString host; // lowercase, percent-encoded; IPv6 literals keep their brackets
    std::optional<int> port;
    QString path; // percent-encoded, as written (may be empty)
    std::optional<QString> query; // percent-encoded, without the "?"

    bool operator==(const Address &) const = default;
};

// Trims white space and line breaks; refuses the empty text and a scheme-like
// word followed by ":" and no digit without "//" (mail or script addresses);
// puts "https://" before a text without a scheme; then needs a scheme and an
// acceptable host.
std::optional<Address> parseAddress(const QString &text);

// Lowercases the host and drops one trailing "."; refuses a host that is then
// empty, begins or still ends with ".", or holds "..".
std::optional<QString> normalizeHost(const QString &host);

} // namespace pellum::PasswordSite
