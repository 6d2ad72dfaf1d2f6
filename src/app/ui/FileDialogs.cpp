#include "app/ui/FileDialogs.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace pellum {

namespace {

platform::UserDefaults *installedStore = nullptr;

platform::UserDefaults &store()
{
    static platform::InMemoryUserDefaults forThisRun;
    return installedStore ? *installedStore : forThisRun;
}

QString keyOf(FileDialogKind kind)
{
    const char *name = "";
    switch (kind) {
    case FileDialogKind::image: name = "image"; break;
    case FileDialogKind::attachmentSave: name = "attachmentSave"; break;
    case FileDialogKind::pdfImport: name = "pdfImport"; break;
    case FileDialogKind::wordImport: name = "wordImport"; break;
    case FileDialogKind::markdownFolder: name = "markdownFolder"; break;
    case FileDialogKind::passwordCSV: name = "passwordCSV"; break;
    case FileDialogKind::passwordExport: name = "passwordExport"; break;
    case FileDialogKind::codeImport: name = "codeImport"; break;
    case FileDialogKind::backupFolder: name = "backupFolder"; break;
    case FileDialogKind::backupRestore: name = "backupRestore"; break;
    case FileDialogKind::noteExport: name = "noteExport"; break;
    }
    return QStringLiteral("lastFolder.") + QLatin1String(name);
}

} // namespace

void rememberFileDialogFoldersIn(platform::UserDefaults *defaults)
{
    installedStore = defaults;
}

QString fileDialogFolder(FileDialogKind kind)
{
    const std::optional<QString> stored = store().string(keyOf(kind));
    if (stored && !stored->isEmpty() && QFileInfo(*stored).isDir())
        return *stored;
    return QDir::homePath();
}

void rememberFileDialogChoice(FileDialogKind kind, const QString &chosen, bool choseFolder)
{
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    const QString folder = choseFolder ? info.absoluteFilePath() : info.absolutePath();
    if (store().string(keyOf(kind)) != folder)
        store().setString(keyOf(kind), folder);
}

QFileDialog *makeFileDialog(FileDialogKind kind, QWidget *parent, const QString &title, const QString &suggestedName)
{
    auto *dialog = new QFileDialog(parent, title, fileDialogFolder(kind));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, kind] {
        const QStringList chosen = dialog->selectedFiles();
        if (!chosen.isEmpty())
            rememberFileDialogChoice(kind, chosen.constFirst(), dialog->fileMode() == QFileDialog::Directory);
    });
    return dialog;
}

QString runFileDialog(QFileDialog *dialog)
{
    QString chosen;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    delete dialog;
    return chosen;
}

QStringList combinedNameFilters(const QString &label, const QStringList &mimeTypes)
{
    const QMimeDatabase database;
    QStringList patterns;
    QStringList filters;
    for (const QString &name : mimeTypes) {
        const QMimeType type = database.mimeTypeForName(name);
        if (!type.isValid())
            continue;
        patterns += type.globPatterns();
        filters += type.filterString();
    }
    if (mimeTypes.size() > 1 && !patterns.isEmpty())
        filters.prepend(label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return filters;
}

} // namespace pellum
