#include "passwords/PasswordCSVImport.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/ui/FileDialogs.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/PickedFile.h"
#include "platform/BackgroundJob.h"
#include "platform/ThreadPools.h"
#include "vault/BackgroundSave.h"
#include "vault/Vault.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace pellum {

namespace {

constexpr char16_t kCSVUnreadable[] = u"Dosya okunamadı.";
// Worded as the code import words its own cap.
constexpr char16_t kCSVTooLarge[] = u"Dosya çok büyük. En çok 64 MB olabilir.";

// The MIME types offered by the file picker, the last one letting every file
// be picked.
const QStringList &passwordCSVImportTypes()
{
    static const QStringList types
        = { QStringLiteral("text/csv"), QStringLiteral("text/plain"), QStringLiteral("application/octet-stream") };
    return types;
}
static_assert(kMaxCSVFileBytes == 64ll * 1024 * 1024, "the text names the cap");
// Shown while a file is read and parsed: a large export takes seconds.
constexpr char16_t kCSVImporting[] = u"Parolalar içe aktarılıyor…";
// Long enough for the largest file; the import takes it down as it ends.
constexpr double kImportingToastSeconds = 600;
// A small file is done before the toast would show: no flash of it.
constexpr int kImportingToastDelayMs = 300;

// What reading, parsing and planning the file on the thread pool gave.
struct ParsedFile {
    bool unreadable = false;
    bool tooLarge = false;
    ParsedPasswordCSV parsed;
    std::exception_ptr failure; // the parser's
    std::optional<Vault::PreparedPasswordImport> prepared;
};

// What the job plans against: the store's items as they were when the file
// was chosen (their payloads shared, not copied) and the data key.
struct PlanBasis {
    StoredItems items;
    SymmetricKey dek;
    PasswordCSVImporter importer;
};

ParsedFile readAndParse(const QString &path, const std::function<ParsedPasswordCSV(const QByteArray &, Date)> &parse,
    Date now, const std::shared_ptr<const PlanBasis> &basis)
{
    ParsedFile out;
    PickedFile file = readPickedFile(path, kMaxCSVFileBytes);
    if (file.status != PickedFile::Status::read) {
        wipeAndClear(file.bytes);
        out.tooLarge = file.status == PickedFile::Status::tooLarge;
        out.unreadable = !out.tooLarge;
        return out;
    }
    try {
        out.parsed = parse(file.bytes, now);
    } catch (...) {
        // Worded on the GUI thread by the reader's refusals.
        out.failure = std::current_exception();
    }
    wipeAndClear(file.bytes);
    if (!out.failure && basis && basis->importer.plan) {
        try {
            out.prepared = Vault::preparePasswordImport(basis->items, basis->dek, out.parsed, basis->importer, now);
        } catch (const std::exception &) {
            // Planned again on the GUI thread, where its error is shown.
            out.prepared.reset();
        }
    }
    return out;
}

void showImportFailure(UIState &ui, const PasswordCSVReader &reader, const std::exception_ptr &failure)
{
    const std::optional<PasswordCSVReader::Refusal> refusal = reader.refusalOf ? reader.refusalOf(failure) : std::nullopt;
    if (refusal == PasswordCSVReader::Refusal::emptyFile)
        ui.setImportError(QStringLiteral("Dosya boş."));
    else if (refusal == PasswordCSVReader::Refusal::missingPasswordColumn)
        ui.setImportError(QStringLiteral("Dosyada \"password\" sütunu yok. Apple ya da Google parola dışa aktarımı seç."));
    else
        ui.setImportError(QString::fromUtf16(kCSVUnreadable));
}

} // namespace

std::optional<QByteArray> readPickedCSVFile(const QString &path)
{
    PickedFile file = readPickedFile(path, kMaxCSVFileBytes);
    if (file.status != PickedFile::Status::read) {
        wipeAndClear(file.bytes);
        return std::nullopt;
    }
    return std::move(file.bytes);
}

QCoro::Task<void> importPasswordCSVFile(PasswordViewHost &host, UIState &ui, PasswordCSVReader reader, QString path)
{
    const QPointer<Vault> vault(host.vault());
    if (!vault)
        co_return;
    const QPointer<PasswordViewHost> hostLeft(&host);
    const QPointer<UIState> uiLeft(&ui);
    const QString importing = QString::fromUtf16(kCSVImporting);
    auto ended = std::make_shared<bool>(false);
    QTimer::singleShot(kImportingToastDelayMs, &ui, [uiLeft, importing, ended] {
        if (uiLeft && !*ended)
            uiLeft->showToast(importing, kImportingToastSeconds, UIState::ToastKind::progress);
    });
    const auto takeDown = qScopeGuard([uiLeft, importing, ended] {
        *ended = true;
        if (uiLeft)
            uiLeft->clearToast(importing);
    });
    const auto basis = std::make_shared<const PlanBasis>(
        PlanBasis { vault->store().file.items, vault->dek(), reader.importer });
    auto reading = platform::runJob(platform::jobPool(),
        [path, parse = reader.importer.parse, now = vault->now(), basis] {
            return readAndParse(path, parse, now, basis);
        });
    // Moved out of the job, never copied: it holds every sealed entry.
    ParsedFile read = co_await reading;
    // A vault locked (or locked and opened again) meanwhile takes nothing
    // and shows nothing, like a file chosen after the lock.
    if (!hostLeft || !uiLeft || !vault || hostLeft->vault() != vault.data())
        co_return;
    if (read.unreadable || read.tooLarge) {
        ui.setImportError(QString::fromUtf16(read.tooLarge ? kCSVTooLarge : kCSVUnreadable));
        co_return;
    }
    if (read.failure) {
        showImportFailure(ui, reader, read.failure);
        co_return;
    }
    try {
        // Only the sealed items go in here; the vault file is written in
        // the background and the outcome shown once it holds them.
        PasswordImportResult result;
        Vault *target = vault.data();
        auto writing = changeInBackground(*target, [&] {
            result = read.prepared
                ? target->applyPreparedPasswordImport(std::move(*read.prepared), read.parsed, reader.importer)
                : target->applyParsedPasswordImport(read.parsed, reader.importer);
        });
        co_await writing;
        if (!uiLeft)
            co_return;
        ImportOutcome outcome;
        outcome.result = result;
        outcome.fileURL = QUrl::fromLocalFile(path);
        ui.setImportOutcome(std::move(outcome));
    } catch (...) {
        // A failed write of the vault is worded like any other failure,
        // while there is an interface to show it.
        if (uiLeft)
            showImportFailure(ui, reader, std::current_exception());
    }
}

namespace {

// The sheet that picked the file closes before the import ends: the import
// keeps a host of its own.
QCoro::Task<void> importWithOwnHost(AppModel &app, UIState &ui, PasswordCSVReader reader, QString path)
{
    const std::unique_ptr<AppPasswordViewHost> host = std::make_unique<AppPasswordViewHost>(app);
    auto import = importPasswordCSVFile(*host, ui, std::move(reader), std::move(path));
    co_await import;
}

} // namespace

void installPasswordCSVImportSheet(FeatureSheets &sheets, PasswordCSVReader reader)
{
    sheets.install(FeatureSheets::Sheet::passwordImport, [reader](AppModel &app, UIState &ui, QWidget *parent) {
        QFileDialog *dialog = makeFileDialog(FileDialogKind::passwordCSV, parent, QStringLiteral("Parola CSV'si seç"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilters(nameFiltersOf(passwordCSVImportTypes()));
        QPointer<AppModel> model(&app);
        QPointer<UIState> state(&ui);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [model, state, reader](const QString &path) {
            if (model && state)
                importWithOwnHost(*model, *state, reader, path);
        });
        return static_cast<QDialog *>(dialog);
    });
}

} // namespace pellum
