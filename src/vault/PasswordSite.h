#pragma once

// The parsed website of a password entry and the two keys derived from it:
// the site key (the registrable domain of its host, from two small built-in
// suffix sets) and the comparison key (whether two entries point at the
// same address).

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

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
// acceptable host. Texts longer than kMaxAddressLength are no address.
std::optional<Address> parseAddress(const QString &text);
inline constexpr qsizetype kMaxAddressLength = 64 * 1024;

// Lowercases the host and drops one trailing "."; refuses a host that is then
// empty, begins or still ends with ".", or holds "..". A leading "www." goes
// when the rest holds a "." and is no public suffix.
std::optional<QString> normalizeHost(const QString &host);

// The site key of a host that normalizeHost accepted: IP literals, hosts with
// ":" and dotless hosts are their own key; otherwise the longest matching
// public suffix with one more label in front, else the last two labels.
QString registrableDomain(const QString &host);

// Listed as a multi-label suffix, or a generic second-level label under a
// two-byte top-level label.
bool isPublicSuffix(QStringView text);

// The comparison key: scheme "://" host ":" port "/path" "?" query, with the
// default port of http and https dropped and trailing slashes removed;
// "metin:" and the trimmed text for a text that is no address.
QString canonicalURLKey(const QString &text);

// The key's text before its first ".".
QString siteFirstLabel(const QString &siteKey);

// A site key as the user wrote its host: percent-escapes read as UTF-8 and
// "xn--" labels turned back into Unicode. The key itself when that gives
// no text that shows safely (invisible, control or unassigned characters).
QString siteDisplayName(const QString &siteKey);

// The built-in sets, for inspection: the multi-label public suffixes and
// the generic second-level labels.
std::span<const QStringView> knownMultiLabelSuffixes();
std::span<const QStringView> genericSecondLevelLabels();

} // namespace pellum::PasswordSite
