#pragma once

#include "vault/Date.h"
#include "vault/PasswordEntry.h"
#include "vault/PasswordPayload.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace pellum {

// What the password CSV reader makes of a file.
struct ParsedPasswordCSV {
    PasswordPayload::Source source = PasswordPayload::Source::manual;
    std::vector<PasswordPayload> entries;
    int rows = 0;
    int skippedEmpty = 0;
    int invalidCodes = 0;
    // Rows whose entry would seal beyond kMaxSealedItemLength.
    int skippedTooLong = 0;
};

// The counts shown after a password CSV import.
struct PasswordImportResult {
    PasswordPayload::Source source = PasswordPayload::Source::manual;
    int rows = 0;
    int added = 0;
    int existing = 0;
    int needsReview = 0;
    int skippedEmpty = 0;
    int codeAdded = 0;
    int invalidCodes = 0;
    // Rows left out because their entry, or the one-time code they add to
    // an entry, would make it seal longer than an item may be.
    int skippedTooLong = 0;
    friend bool operator==(const PasswordImportResult &, const PasswordImportResult &) = default;
};

// What a CSV import adds: new payloads, one-time codes for stored entries
// (each stored entry at most once) and the counts.
struct PasswordImportPlan {
    struct CodeAddition {
        QString entryID;
        QString otpauth;
    };
    std::vector<PasswordPayload> toAdd;
    std::vector<CodeAddition> codeAdditions;
    PasswordImportResult result;
};

// The two steps of a CSV import that the importer provides: reading the
// bytes (stamping new payloads with the given time; throws its own error
// when the file cannot be imported) and planning against the stored live
// entries.
struct PasswordCSVImporter {
    std::function<ParsedPasswordCSV(const QByteArray &bytes, Date now)> parse;
    std::function<PasswordImportPlan(const ParsedPasswordCSV &parsed, const std::vector<PasswordEntry> &stored)> plan;
};

} // namespace pellum
