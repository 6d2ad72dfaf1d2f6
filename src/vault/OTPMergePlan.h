#pragma once

#include "vault/PasswordEntry.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace pellum {

enum class TOTPAlgorithm { sha1, sha256, sha512 };

// One time-based one-time-code secret with its names and parameters.
struct OTPCode {
    QString issuer;
    QString account;
    QString secret; // cleaned Base32
    TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;
    int digits = 6;
    int period = 30;
    friend bool operator==(const OTPCode &, const OTPCode &) = default;
};

// Position of one QR code in a multi-part authenticator export.
// The payload's fields are 64-bit: a size of 2^32 + 3 must not read as 3.
struct OTPBatch {
    qint64 index = 0;
    qint64 size = 2;
    friend bool operator==(const OTPBatch &, const OTPBatch &) = default;
};

// What one import source yields.
struct OTPParseResult {
    std::vector<OTPCode> codes;
    int skipped = 0;
    std::optional<OTPBatch> batch;
    friend bool operator==(const OTPParseResult &, const OTPParseResult &) = default;
};

// What happens to one imported code.
struct OTPMergeOutcome {
    enum class Kind { newEntry, attach, existing };
    Kind kind = Kind::existing;
    bool needsReview = false; // newEntry only
    QString entryID; // attach only

    static OTPMergeOutcome newEntry(bool needsReview) { return { Kind::newEntry, needsReview, {} }; }
    static OTPMergeOutcome attach(const QString &entryID) { return { Kind::attach, false, entryID }; }
    static OTPMergeOutcome existingEntry() { return { Kind::existing, false, {} }; }
    friend bool operator==(const OTPMergeOutcome &, const OTPMergeOutcome &) = default;
};

struct OTPMergeItem {
    int id = 0; // position in the imported list
    OTPCode code;
    OTPMergeOutcome outcome;
    friend bool operator==(const OTPMergeItem &, const OTPMergeItem &) = default;
};

struct OTPMergeResult {
    int added = 0;
    int attached = 0;
    int existing = 0;
    int needsReview = 0;
    int skipped = 0;
    friend bool operator==(const OTPMergeResult &, const OTPMergeResult &) = default;
};

struct OTPMergePlan {
    std::vector<OTPMergeItem> items;
    int skipped = 0;

    OTPMergeResult result() const;
    friend bool operator==(const OTPMergePlan &, const OTPMergePlan &) = default;
};

// The parts of a one-time-code import that the importer provides: the merge
// planner and the otpauth address of a code.
struct OTPImporter {
    std::function<OTPMergePlan(
        const std::vector<OTPCode> &codes, int skipped, const std::vector<PasswordEntry> &stored)>
        makePlan;
    std::function<QString(const OTPCode &code)> otpauthURI;
};

} // namespace pellum
