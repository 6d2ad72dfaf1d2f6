#pragma once

// Whether the build information configures software updates: a feed address
// and a signing key, both required. The feed is https, or http to this
// computer's loopback ("127.0.0.1" or "localhost" exactly as written, any
// port); the key is strict standard base64 of exactly 32 bytes. Addresses
// are split by our own RFC 3986 splitter: QUrl would lower-case the host
// and drop IPv6 brackets, so "LOCALHOST" or "[::1]" would pass.

#include "sync/AppConfig.h"

#include <QString>

#include <optional>

namespace pellum {

// The two entries of the build information.
inline constexpr char kUpdateFeedKey[] = "PellumUpdateFeedURL";
inline constexpr char kUpdateSigningKey[] = "PellumUpdateSigningKey";

bool updateFeedIsValid(const std::optional<QString> &feed, const std::optional<QString> &key);
// An entry that is absent or not text counts as absent.
bool hasUpdateConfiguration(const BuildInfo &info);

} // namespace pellum
