#pragma once

// The values a backup or restore shows: its progress and its outcome.
// Kept free of the job headers so observable classes can hold them.

#include <QString>

#include <optional>
#include <vector>

namespace pellum {

struct BackupProgress {
    enum class Stage { checkingAttachments, deriving, writing, reading, saving };
    Stage stage = Stage::deriving;
    // The counts of checkingAttachments; 0 for the other stages.
    int done = 0;
    int total = 0;
    std::optional<double> fraction; // none: no measurable share

    static BackupProgress checking(int done, int total)
    {
        return { Stage::checkingAttachments, done, total,
            total > 0 ? std::optional<double>(static_cast<double>(done) / total) : std::optional<double>(0.0) };
    }
    static BackupProgress of(Stage stage, std::optional<double> fraction = std::nullopt)
    {
        return { stage, 0, 0, fraction };
    }

    friend bool operator==(const BackupProgress &, const BackupProgress &) = default;
};

// "Ekler denetleniyor (1/4)…", "Anahtar türetiliyor…", …
QString backupStageText(const BackupProgress &progress);

struct BackupSummary {
    int notes = 0;
    int passwords = 0;
    int attachments = 0;
    int missingAttachments = 0;
    int unreadable = 0;

    // "3 not, 2 parola ve 0 ek yedeklendi."
    QString text() const;
    // Zero to two lines: the missing attachments first, then the unreadable items.
    std::vector<QString> notices() const;

    friend bool operator==(const BackupSummary &, const BackupSummary &) = default;
};

struct BackupRestoreResult {
    int notes = 0;
    int passwords = 0;
    int attachments = 0;
    int existing = 0;
    int missingAttachments = 0;

    friend bool operator==(const BackupRestoreResult &, const BackupRestoreResult &) = default;
};

// "3 not, 2 parola ve 1 ek eklendi. 4 öğe zaten vardı." and, with missing
// attachments, " 1 ek yedekte yoktu.".
QString restoreResultText(const BackupRestoreResult &result);

} // namespace pellum
