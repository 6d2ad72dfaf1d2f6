#pragma once

// A note as the text of a Markdown or plain-text file. The title and body
// clean-up here is shared by every export format.

#include "documents/ExportJob.h"

#include <QString>
#include <QStringList>

#include <map>

namespace pellum {

// The title as one line (each newline character becomes a space), trimmed of
// white space; "Adsız not" when nothing is left.
QString cleanNoteTitle(const QString &title);

// Line feeds only, none at the end; empty when the body is only white space.
QString normalizeNoteBody(const QString &body);

// files: attachment id → file name in the archive's "ekler/" folder; empty
// for a single file.
QString markdownExportText(const ExportNote &note, const std::map<QString, QString> &files);

// The lines of a normalised body with the Markdown marks taken off.
QStringList plainTextFromMarkdown(const QString &normalizedBody);

QString plainTextExportText(const ExportNote &note, const std::map<QString, QString> &files);

} // namespace pellum
