#include "app/ui/FileDialogs.h"

#include "app/ui/StyledButton.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QSettings>
#include <QStandardPaths>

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

constexpr char kDialogStateKey[] = "fileDialog.state";

// Qt's file dialog keeps its state (the sidebar's places and width, the
// columns, the view, the folders visited last) in the one settings file of
// every Qt program of the user: it reads the file when a dialog is made,
// and writes it back, synced to the disk, when the dialog is destroyed, on
// the GUI thread and for as long as the disk takes. Our dialogs keep that
// state in the defaults instead, whose writer has a thread of its own, and
// point Qt's user settings at a folder that cannot exist ("/dev/null" is no
// folder): a destroyed dialog's write is refused at once, touching no file.
// Qt's own file is read only while a dialog is made before any state of
// ours is kept, so that what the user set up there (the sidebar's places,
// say) is taken over.
void pointQtUserSettingsAtItsOwnFile(bool itsOwnFile)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
        itsOwnFile ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                   : QStringLiteral("/dev/null"));
}

std::optional<QByteArray> keptDialogState()
{
    const std::optional<QString> stored = store().string(QLatin1String(kDialogStateKey));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    QByteArray::FromBase64Result state = QByteArray::fromBase64Encoding(stored->toLatin1());
    if (!state || state.decoded.isEmpty())
        return std::nullopt;
    return *std::move(state);
}

void keepDialogState(const QByteArray &state)
{
    const QString encoded = QString::fromLatin1(state.toBase64());
    if (store().string(QLatin1String(kDialogStateKey)) != encoded)
        store().setString(QLatin1String(kDialogStateKey), encoded);
}

// The type column: Qt's Turkish texts leave the names of folders, drives
// and links English ("Folder"); a file's type is its MIME type's name,
// which follows QLocale() and so is Turkish already.
class TurkishFileTypes final : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override
    {
        if (info.isFile())
            return QFileIconProvider::type(info);
        if (info.isRoot())
            return QStringLiteral("Sürücü");
        if (info.isDir())
            return QStringLiteral("Klasör");
        return QStringLiteral("Kısayol");
    }
};

// Shared by every dialog, and never destroyed: the dialog's model hands it
// to a thread of its own, which may still run while the dialog goes.
QFileIconProvider *turkishFileTypes()
{
    static QFileIconProvider *const provider = new TurkishFileTypes;
    return provider;
}

// The size and date columns: Qt's model writes them in the system's locale
// (English dates under LANG=C), not in QLocale()'s.
class TurkishFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        static constexpr int sizeColumn = 1;
        static constexpr int dateColumn = 3;
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != sizeColumn && index.column() != dateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        if (index.column() == dateColumn) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? turkish.toString(modified, QLocale::ShortFormat) : QString();
        }
        if (files->isDir(source))
            return QIdentityProxyModel::data(index, role);
        return turkish.formattedDataSize(files->size(source));
    }
};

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
    const QString folder = fileDialogFolder(kind);
    const std::optional<QByteArray> kept = keptDialogState();
    // The dialog reads Qt's settings when it is made and, with a platform
    // dialog in the way, again when its own widgets are made.
    pointQtUserSettingsAtItsOwnFile(!kept);
    auto *dialog = new QFileDialog(parent, title, folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    pointQtUserSettingsAtItsOwnFile(false);
    dialog->setIconProvider(turkishFileTypes());
    dialog->setProxyModel(new TurkishFileColumns(dialog));
    if (kept) {
        // After the proxy, which gives the columns a new model. The state
        // also holds the folder visited last: the kind's own goes first.
        dialog->restoreState(*kept);
        dialog->setDirectory(folder);
    }
    // Qt's widgets draw from the dialog's palette: the program's, in the
    // appearance of the window it opens over (a sticky note or a sheet
    // may keep one of its own).
    if (parent)
        setForcedAppearance(dialog, appearanceOf(parent));
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, kind] {
        const QStringList chosen = dialog->selectedFiles();
        if (!chosen.isEmpty())
            rememberFileDialogChoice(kind, chosen.constFirst(), dialog->fileMode() == QFileDialog::Directory);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog] { keepDialogState(dialog->saveState()); });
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
    for (const QString &name : mimeTypes) {
        const QMimeType type = database.mimeTypeForName(name);
        if (type.isValid())
            patterns += type.globPatterns();
    }
    QStringList filters = nameFiltersOf(mimeTypes);
    if (mimeTypes.size() > 1 && !patterns.isEmpty())
        filters.prepend(label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return filters;
}

namespace {

constexpr char kAnyFileType[] = "application/octet-stream";

QString namedByKind(const QMimeType &type)
{
    const QString name = type.name();
    static const std::pair<const char *, const char16_t *> named[] = {
        { "application/pdf", u"PDF belgesi" },
        { "application/vnd.openxmlformats-officedocument.wordprocessingml.document", u"Word belgesi" },
        { "application/msword", u"Word 97-2003 belgesi" },
        { "application/rtf", u"RTF belgesi" },
        { "application/vnd.oasis.opendocument.text", u"OpenDocument metni" },
        { "application/zip", u"ZIP arşivi" },
        { "application/json", u"JSON dosyası" },
        { "text/csv", u"CSV dosyası" },
        { "text/markdown", u"Markdown belgesi" },
        { "text/plain", u"Düz metin" },
        { "text/html", u"HTML belgesi" },
        { "image/jpeg", u"JPEG görseli" },
        { "image/png", u"PNG görseli" },
        { "image/gif", u"GIF görseli" },
        { "image/heic", u"HEIC görseli" },
        { "image/heif", u"HEIF görseli" },
        { "image/webp", u"WebP görseli" },
        { "audio/mp4", u"M4A ses kaydı" },
        { "audio/x-m4a", u"M4A ses kaydı" },
        { "audio/mpeg", u"MP3 ses kaydı" },
        { "audio/wav", u"WAV ses kaydı" },
        { "audio/x-wav", u"WAV ses kaydı" },
    };
    for (const auto &[mime, text] : named) {
        if (name == QLatin1String(mime))
            return QString::fromUtf16(text);
    }
    // A kind of one of them (a Word template is a Word document); plain
    // text and ZIP are too wide parents to name another type by (a
    // spreadsheet is a ZIP file).
    for (const auto &[mime, text] : named) {
        const QLatin1String parent(mime);
        if (parent != QLatin1String("text/plain") && parent != QLatin1String("application/zip")
            && type.inherits(parent))
            return QString::fromUtf16(text);
    }
    const QString suffix = type.preferredSuffix().toUpper();
    if (name.startsWith(QLatin1String("image/")))
        return suffix.isEmpty() ? QStringLiteral("Görsel") : suffix + QStringLiteral(" görseli");
    if (name.startsWith(QLatin1String("audio/")))
        return suffix.isEmpty() ? QStringLiteral("Ses kaydı") : suffix + QStringLiteral(" ses kaydı");
    if (name.startsWith(QLatin1String("video/")))
        return suffix.isEmpty() ? QStringLiteral("Video") : suffix + QStringLiteral(" videosu");
    if (type.inherits(QStringLiteral("text/plain")))
        return suffix.isEmpty() ? QStringLiteral("Metin dosyası") : suffix + QStringLiteral(" metin dosyası");
    return suffix.isEmpty() ? QStringLiteral("Dosya") : suffix + QStringLiteral(" dosyası");
}

} // namespace

QString fileTypeName(const QString &mimeType)
{
    if (mimeType == QLatin1String(kAnyFileType))
        return QStringLiteral("Tüm dosyalar");
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return QStringLiteral("Dosya");
    return namedByKind(type);
}

QStringList nameFiltersOf(const QStringList &mimeTypes)
{
    const QMimeDatabase database;
    QStringList filters;
    for (const QString &name : mimeTypes) {
        if (name == QLatin1String(kAnyFileType)) {
            filters += fileTypeName(name) + QStringLiteral(" (*)");
            continue;
        }
        const QMimeType type = database.mimeTypeForName(name);
        if (!type.isValid() || type.globPatterns().isEmpty())
            continue;
        filters += namedByKind(type) + QStringLiteral(" (") + type.globPatterns().join(QLatin1Char(' '))
            + QLatin1Char(')');
    }
    return filters;
}

QString nameFilterOfSuffix(const QString &suffix)
{
    if (suffix.isEmpty())
        return fileTypeName(QLatin1String(kAnyFileType)) + QStringLiteral(" (*)");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("a.") + suffix, QMimeDatabase::MatchExtension);
    const QString name = type.isDefault() ? suffix.toUpper() + QStringLiteral(" dosyası") : namedByKind(type);
    return name + QStringLiteral(" (*.") + suffix + QLatin1Char(')');
}

} // namespace pellum
