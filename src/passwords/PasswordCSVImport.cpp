#include "passwords/PasswordCSVImport.h"

#include "app/AppModel.h"
#include "app/Clipboard.h"
#include "app/FeatureSheets.h"
#include "app/UIState.h"
#include "passwordio/PickedFile.h"
#include "passwords/PasswordViewHost.h"
#include "vault/Vault.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QUrl>

namespace pellum {

namespace {

constexpr char16_t csvKUnreadable[] = u"Dosya okunamadı.";

std::optional<PasswordCSVReader> &csvRegistered()
{
    static std::optional<PasswordCSVReader> reader;
    return reader;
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

void importPasswordCSVFile(PasswordViewHost &host, UIState &ui, const PasswordCSVReader &reader, const QString &path)
{
    Vault *vault = host.vault();
    if (!vault)
        return;
    std::optional<QByteArray> bytes = readPickedCSVFile(path);
    if (!bytes) {
        ui.setImportError(QString::fromUtf16(csvKUnreadable));
        return;
    }
    try {
        const PasswordImportResult result = vault->applyPasswordImport(*bytes, reader.importer);
        wipeAndClear(*bytes);
        ImportOutcome outcome;
        outcome.result = result;
        outcome.fileURL = QUrl::fromLocalFile(path);
        ui.setImportOutcome(std::move(outcome));
    } catch (...) {
        wipeAndClear(*bytes);
        const std::optional<PasswordCSVReader::Refusal> refusal
            = reader.refusalOf ? reader.refusalOf(std::current_exception()) : std::nullopt;
        if (refusal == PasswordCSVReader::Refusal::emptyFile)
            ui.setImportError(QStringLiteral("Dosya boş."));
        else if (refusal == PasswordCSVReader::Refusal::missingPasswordColumn)
            ui.setImportError(QStringLiteral(
                "Dosyada \"password\" sütunu yok. Apple ya da Google parola dışa aktarımı seç."));
        else
            ui.setImportError(QString::fromUtf16(csvKUnreadable));
    }
}

const std::optional<PasswordCSVReader> &passwordCSVReader()
{
    return csvRegistered();
}

void installPasswordCSVReader(std::optional<PasswordCSVReader> reader)
{
    csvRegistered() = std::move(reader);
    if (!csvRegistered()) {
        FeatureSheets::install(FeatureSheets::Sheet::passwordImport, {});
        return;
    }
    FeatureSheets::install(FeatureSheets::Sheet::passwordImport, [](AppModel &app, UIState &ui, QWidget *parent) {
        auto *dialog = new QFileDialog(parent, QStringLiteral("Parola CSV'si seç"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setMimeTypeFilters(passwordCSVImportTypes());
        auto *host = new AppPasswordViewHost(app, dialog);
        QPointer<UIState> state(&ui);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [host, state](const QString &path) {
            const std::optional<PasswordCSVReader> &current = passwordCSVReader();
            if (state && current)
                importPasswordCSVFile(*host, *state, *current, path);
        });
        return static_cast<QDialog *>(dialog);
    });
}

} // namespace pellum
