#include "passwords/PasswordCSVImport.h"

#include "app/AppModel.h"
#include "app/Clipboard.h"
#include "app/FeatureSheets.h"
#include "app/UIState.h"
#include "passwords/PasswordViewHost.h"
#include "vault/Vault.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {

namespace {

constexpr char16_t csvKUnreadable[] = u"Dosya okunamadı.";

class csvFileDescriptor {
public:
    explicit csvFileDescriptor(int fd)
        : fd_(fd)
    { }
    ~csvFileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    csvFileDescriptor(const csvFileDescriptor &) = delete;
    csvFileDescriptor &operator=(const csvFileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void csvWipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, std::size_t(bytes.size()));
    bytes.clear();
}

std::optional<PasswordCSVReader> &csvRegistered()
{
    static std::optional<PasswordCSVReader> reader;
    return reader;
}

} // namespace

std::optional<QByteArray> readPickedCSVFile(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    csvFileDescriptor fd(::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Read one byte past the limit to tell a file of exactly the limit from
    // a larger one, whatever its size said when it was opened.
    const qint64 cap = kMaxCSVFileBytes + 1;
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(info.st_size, 0) + 1, cap)));
    qint64 filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            bytes.resize(qsizetype(std::min<qint64>(bytes.size() * 2, cap)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            csvWipe(bytes);
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > kMaxCSVFileBytes) {
        csvWipe(bytes);
        return std::nullopt;
    }
    bytes.resize(qsizetype(filled));
    return bytes;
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
        csvWipe(*bytes);
        ImportOutcome outcome;
        outcome.result = result;
        outcome.fileURL = QUrl::fromLocalFile(path);
        ui.setImportOutcome(std::move(outcome));
    } catch (...) {
        csvWipe(*bytes);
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
