#pragma once

// An RFC 3986 splitter for the addresses the password entries keep. Unlike
// QUrl it applies no IDNA and repairs nothing: the host stays in its
// percent-encoded UTF-8 form (case kept), an IPv6 literal keeps its brackets,
// and each component comes back percent-encoded as written. Characters
// outside a component's RFC set are percent-encoded as UTF-8; control
// characters, a malformed "%", an unclosed "[" or a port that is not a
// number up to 65535 refuse the text.

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace pellum::platform {

struct URLComponents {
    std::optional<QString> scheme; // as written
    std::optional<QString> userInfo; // percent-encoded, without the "@"
    std::optional<QString> host; // percent-encoded; present (maybe empty) with an authority
    std::optional<int> port; // absent when the text has none or an empty one
    QString path; // percent-encoded, may be empty
    std::optional<QString> query; // percent-encoded, without the "?"
    std::optional<QString> fragment; // percent-encoded, without the "#"

    // Splits a URI or relative reference; nothing when the text is not one.
    static std::optional<URLComponents> parse(QStringView text);

    // The query's items, split at "&" and at the first "=" of each piece,
    // both sides percent-decoded ("+" stays "+"); a piece without "=" has no
    // value. Nothing without a query or when a piece does not decode.
    struct QueryItem {
        QString name;
        std::optional<QString> value;
    };
    std::optional<std::vector<QueryItem>> queryItems() const;

    friend bool operator==(const URLComponents &, const URLComponents &) = default;
};

// Decodes "%XX" escapes as UTF-8; nothing for a "%" without two hexadecimal
// digits or bytes that are not valid UTF-8.
std::optional<QString> percentDecoded(QStringView text);

} // namespace pellum::platform
