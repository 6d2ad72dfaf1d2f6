/*
 * Turns a note or a notebook into the list of notes to export, and fixes file names before
 * anything is written. ExportJob::make() copies the matching notes out of the vault, and
 * ExportPlan::make() walks job.notes() in that order to name the entries and their attachments.
 * The order decides the result: the earlier of two clashing names keeps its plain form, and an
 * attachment shared by several notes goes to the first that lists it.
 */
#include "documents/ExportJob.h"

#include "documents/ExportFileNames.h"
#include "vault/Note.h"
#include "vault/Vault.h"

#include <algorithm>
#include <set>

namespace pellum {

QString exportFormatRawValue(ExportFormat format)
{
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral("pdf");
    case ExportFormat::docx:
        return QStringLiteral("docx");
    case ExportFormat::md:
        return QStringLiteral("md");
    case ExportFormat::txt:
        return QStringLiteral("txt");
    }
    return QString();
}

const std::vector<ExportFormat> &allExportFormats()
{
    static const std::vector<ExportFormat> all { ExportFormat::pdf, ExportFormat::docx, ExportFormat::md, ExportFormat::txt };
    return all;
}

ExportNote ExportNote::fromNote(const Note &note)
{
    return ExportNote { note.id, note.payload.title, note.payload.body, note.payload.modifiedAt, note.payload.attachments };
}

ExportJob ExportJob::make(const QString &notebook, ExportFormat format, const Vault &vault)
{
    // Both sides are compared in NFC, so "ş" as one character matches "s" with a combining
    // cedilla. The scope keeps the name as it was given.
    const QString wanted = notebook.normalized(QString::NormalizationForm_C);
    std::vector<Note> notes;
    for (Note &note : vault.activeNotes())
        if (note.payload.notebook.normalized(QString::NormalizationForm_C) == wanted)
            notes.push_back(std::move(note));
    std::stable_sort(notes.begin(), notes.end(), [](const Note &a, const Note &b) {
        if (a.payload.pinned != b.payload.pinned)
            return a.payload.pinned;
        return a.payload.modifiedAt > b.payload.modifiedAt;
    });
    NotebookScope scope { notebook, {} };
    scope.notes.reserve(notes.size());
    for (const Note &note : notes)
        scope.notes.push_back(ExportNote::fromNote(note));
    return ExportJob { std::move(scope), format };
}

std::vector<ExportNote> ExportJob::notes() const
{
    if (const auto *one = std::get_if<NoteScope>(&scope))
        return { one->note };
    return std::get<NotebookScope>(scope).notes;
}

bool ExportJob::producesArchive() const
{
    const auto *one = std::get_if<NoteScope>(&scope);
    if (!one)
        return true;
    if (format == ExportFormat::pdf || format == ExportFormat::docx)
        return false;
    return !one->note.attachments.empty();
}

QString ExportJob::outputFileName() const
{
    const auto *one = std::get_if<NoteScope>(&scope);
    const QString name = one ? one->note.title : std::get<NotebookScope>(scope).name;
    // A Markdown note titled "Plan" gives "Plan.md", or "Plan.zip" once it has an attachment.
    const QString extension = QStringLiteral(".") + (producesArchive() ? QStringLiteral("zip") : exportFormatRawValue(format));
    return fitFileName(sanitizeFileName(name), extension);
}

ExportPlan ExportPlan::make(const ExportJob &job)
{
    ExportPlan plan;
    std::set<QString> usedNotes;
    std::set<QString> usedFiles;
    const QString extension = QStringLiteral(".") + exportFormatRawValue(job.format);
    for (ExportNote &note : job.notes()) {
        PlannedNote planned;
        // Two PDF notes titled "Plan" become "Plan.pdf" and "Plan (2).pdf". Attachments have a set
        // of their own because they lie in a separate folder.
        planned.entryName = uniqueFileName(fitFileName(sanitizeFileName(note.title), extension), usedNotes);
        for (const AttachmentMeta &meta : note.attachments) {
            // A later note with the same attachment id finds its name in plan.files.
            if (plan.files.count(meta.id))
                continue;
            const auto [base, ext] = splitFileExtension(sanitizeFileName(meta.name));
            plan.files[meta.id] = uniqueFileName(fitFileName(base, ext), usedFiles);
            planned.newAttachments.push_back(meta);
        }
        // Moved last, since the title and attachments are read above.
        planned.note = std::move(note);
        plan.notes.push_back(std::move(planned));
    }
    return plan;
}

QString ExportMissing::identity() const
{
    // The null characters keep the parts apart: "ab" with "c" differs from "a" with "bc".
    return noteTitle + QChar(0) + name + QChar(0) + reason;
}

} // namespace pellum
