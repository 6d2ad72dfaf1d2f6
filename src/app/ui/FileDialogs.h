#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace pellum {

namespace platform {
class UserDefaults;
}

// The kinds of file dialog that each remember their own last folder.
enum class FileDialogKind {
    image,
    attachmentSave,
    pdfImport,
    wordImport,
    markdownFolder,
    passwordCSV,
    passwordExport,
    codeImport,
    backupFolder,
    backupRestore,
    noteExport,
};

// Where the last folders and the dialogs' state are kept: the user's defaults, installed at start.
// Without it (tests, shots) they are kept for this run only. Pass nullptr to
// let go of a store before it is destroyed.
void rememberFileDialogFoldersIn(platform::UserDefaults *defaults);

// The folder a dialog of this kind opens in: the folder of its last
// accepted choice while that folder exists, else the home folder.
QString fileDialogFolder(FileDialogKind kind);
// Keeps the folder of a chosen path: the path itself for a folder dialog,
// the file's folder otherwise.
void rememberFileDialogChoice(FileDialogKind kind, const QString &chosen, bool choseFolder);

// Qt's own (translated) file dialog of this kind, not yet shown, with
// Turkish texts where Qt's leave them English or in the system's locale
// (the type of folders, the sizes, the dates): it opens in
// fileDialogFolder(kind), with `suggestedName` filled in when given, and
// remembers the folder of what is accepted.
// The rest of its state (the sidebar, the columns, the view) is kept in the
// same store when it closes and given to the next dialog of any kind; the
// dialog writes no settings file of Qt's when it is destroyed.
QFileDialog *makeFileDialog(
    FileDialogKind kind, QWidget *parent, const QString &title, const QString &suggestedName = QString());

// Runs a dialog of makeFileDialog to its end; the chosen path, or empty when
// it was cancelled. The dialog is deleted.
QString runFileDialog(QFileDialog *dialog);

// One filter that shows every file of the given types, then one per type:
// a dialog for several types shows all of them at once.
QStringList combinedNameFilters(const QString &label, const QStringList &mimeTypes);

// The Turkish name of a file type as the dialogs show it ("PDF belgesi"),
// where the system's database has only English ones; a type without a name
// of its own is named by its kind or its extension ("KEY dosyası").
QString fileTypeName(const QString &mimeType);
// One filter per type: its Turkish name and its patterns, "PDF belgesi
// (*.pdf)"; "application/octet-stream" is every file, "Tüm dosyalar (*)".
// Unknown types are left out.
QStringList nameFiltersOf(const QStringList &mimeTypes);
// The filter of the files that end in `.suffix`, named by their type.
QString nameFilterOfSuffix(const QString &suffix);

} // namespace pellum
