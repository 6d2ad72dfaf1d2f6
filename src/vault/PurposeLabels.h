#pragma once

// Fixed purpose labels of the vault's key schedule and sealed data. Every
// vault ever written depends on these exact bytes: they must never change.
// A new purpose gets a new label; a new scheme gets a new version suffix.

namespace pellum::labels {

inline constexpr char kEmailSalt[] = "pellum.salt.email.v1";
inline constexpr char kAuthKey[] = "pellum.hkdf.auth.v1";
inline constexpr char kKeyEncryptionKey[] = "pellum.hkdf.kek.v1";
inline constexpr char kDataKey[] = "pellum.aad.dek.v1";
inline constexpr char kItem[] = "pellum.aad.item.v1";
// The device-only list of custom notebook names; sealed without id or kind.
inline constexpr char kNotebooks[] = "pellum.aad.notebooks.v1";

} // namespace pellum::labels
