#pragma once

// What a note export writes: the job (one note or a notebook in one format),
// the plan that fixes every file name of the run, and what the run hands back.

#include "app/model/ExportTempFiles.h"
#include "platform/MemoryFile.h"
#include "vault/AttachmentMeta.h"
#include "vault/Date.h"

#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pellum {

class Vault;
struct Note;

enum class ExportFormat { pdf, docx, md, txt };

// "pdf", "docx", "md", "txt": the identity and the single file's extension.
QString exportFormatRawValue(ExportFormat format);
// Every format, in the order the export sheet lists them.
const std::vector<ExportFormat> &allExportFormats();

struct ExportNote {
    QString id;
    QString title; // as stored: may be empty or hold line breaks
    QString body;
    Date modifiedAt;
    std::vector<AttachmentMeta> attachments;

    static ExportNote fromNote(const Note &note);

    friend bool operator==(const ExportNote &, const ExportNote &) = default;
};

struct ExportJob {
    struct NoteScope {
        ExportNote note;
        friend bool operator==(const NoteScope &, const NoteScope &) = default;
    };
    struct NotebookScope {
        QString name;
        std::vector<ExportNote> notes;
        friend bool operator==(const NotebookScope &, const NotebookScope &) = default;
    };
    using Scope = std::variant<NoteScope, NotebookScope>;

    Scope scope;
    ExportFormat format = ExportFormat::pdf;

    // The notebook's notes that are not in the trash, pinned first, each group
    // newest first; the vault's order among equals. Never fails: the list may
    // be empty.
    static ExportJob make(const QString &notebook, ExportFormat format, const Vault &vault);

    // The notes of the scope, in order.
    std::vector<ExportNote> notes() const;
    // A notebook always; a Markdown or text note only when it has attachments.
    bool producesArchive() const;
    QString outputFileName() const;

    friend bool operator==(const ExportJob &, const ExportJob &) = default;
};

struct ExportPlan {
    struct PlannedNote {
        ExportNote note;
        QString entryName; // unique within the archive
        std::vector<AttachmentMeta> newAttachments; // ids no earlier note had
        friend bool operator==(const PlannedNote &, const PlannedNote &) = default;
    };

    std::vector<PlannedNote> notes;
    // Attachment id → its file name in the archive's attachments folder.
    std::map<QString, QString> files;

    static ExportPlan make(const ExportJob &job);

    friend bool operator==(const ExportPlan &, const ExportPlan &) = default;
};

// An attachment the export had to leave out.
struct ExportMissing {
    QString noteTitle; // the cleaned title
    QString name; // as stored
    QString reason;

    QString identity() const;

    friend bool operator==(const ExportMissing &, const ExportMissing &) = default;
};

struct ExportOutput {
    QString file; // the finished file: the memory file's path, readable while `memory` is held
    QString name; // the file name the save panel proposes
    std::shared_ptr<platform::MemoryFile> memory; // the file itself; emptied by a reset
    qint64 size = 0; // its bytes when the run finished
    std::vector<ExportMissing> missing; // in the order the run met them

    friend bool operator==(const ExportOutput &, const ExportOutput &) = default;
};

} // namespace pellum
