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


// Note sharing. The share-key and share labels end with their own
// separator, since the share id follows them directly.
// HKDF info and associated-data prefix of a wrapped share key.
inline constexpr char kShareKey[] = "pellum.hkdf.share-key.v1:";
// Associated-data prefix of a shared note's sealed content.
inline constexpr char kShare[] = "pellum.aad.share.v1:";
// The account's sharing private key, sealed with the data key.
inline constexpr char kSharePrivate[] = "pellum.aad.share-private.v1";
// The share cache inside the vault file.
inline constexpr char kShareCache[] = "pellum.aad.share-cache.v1";
// Hashed in front of the two public keys of a safety code.
inline constexpr char kSafetyCode[] = "pellum.safety-code.v1";

// One attachment: its key (HKDF info, followed by ":" and the id) and the
// associated data of each of its sealed chunks (followed by ":<id>:<index>:<count>").
inline constexpr char kAttachment[] = "pellum.attachment.v1";

// A backup file: the HKDF info of its key and, followed by ":", the start of
// the associated data of each of its chunks.
inline constexpr char kBackup[] = "pellum.backup.v1";

// The id of the account's AI-service key setting: HMAC-SHA256 of this label
// under the data key.
inline constexpr char kAIKeySetting[] = "pellum.ai-key-setting.v1";

} // namespace pellum::labels
