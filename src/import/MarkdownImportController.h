#pragma once

// Runs the import of a folder of Markdown files: scans it away from the GUI
// thread, decides which notes the vault already holds, previews the rest,
// creates them (in batches of 100 with one vault write each, a note with
// images on its own followed by its images) and ends with a summary. Lives
// on the GUI thread.

#include "app/model/ModelFeatures.h"
#include "import/MarkdownFolderScan.h"
#include "import/WordImportController.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

class Vault;

struct MarkdownImportPreview {
    QString folderName;
    int newNotes = 0;
    int duplicates = 0;
    qint64 images = 0;
    qint64 skippedAttachments = 0;
    QStringList notebooks; // of the new notes from subfolders, each once, in order
    QStringList unreadable;
    QStringList tooLong;
    int emptyFiles = 0;
    QStringList sampleTitles; // the first five new notes

    bool operator==(const MarkdownImportPreview &) const = default;
};

// A file the user should look at, and what became of it, e.g.
// "kod.md: metni UTF-8 değil, alınmadı".
struct MarkdownProblemFile {
    QString path;
    QString what;

    bool operator==(const MarkdownProblemFile &) const = default;
};

// What happened to a file that was not taken.
QString notTakenText(MarkdownFileTrouble trouble);
// What a created note lacks: its image links that lead to no file, its
// images that could not be added and its other skipped references. None
// when it lacks nothing.
std::optional<MarkdownProblemFile> noteProblem(const MarkdownImportItem &item, qint64 failedImages);

struct MarkdownImportSummary {
    int created = 0;
    int duplicates = 0;
    qint64 imagesAdded = 0;
    qint64 imagesFailed = 0;
    qint64 skippedAttachments = 0;
    std::vector<MarkdownProblemFile> problemFiles;
    bool stopped = false;
    bool saveFailed = false;

    bool operator==(const MarkdownImportSummary &) const = default;
};

struct MarkdownImportPhase {
    enum class Kind { ready, importing, finished, failed, idle, reading };
    Kind kind = Kind::idle;
    std::optional<MarkdownImportPreview> preview; // ready
    int done = 0; // importing
    int total = 0; // importing
    std::optional<MarkdownImportSummary> summary; // finished
    QString message; // failed

    static MarkdownImportPhase reading() { return { Kind::reading, {}, 0, 0, {}, {} }; }
    static MarkdownImportPhase ready(MarkdownImportPreview p) { return { Kind::ready, std::move(p), 0, 0, {}, {} }; }
    static MarkdownImportPhase importing(int done, int total) { return { Kind::importing, {}, done, total, {}, {} }; }
    static MarkdownImportPhase finished(MarkdownImportSummary s) { return { Kind::finished, {}, 0, 0, std::move(s), {} }; }
    static MarkdownImportPhase failed(QString m) { return { Kind::failed, {}, 0, 0, {}, std::move(m) }; }

    bool operator==(const MarkdownImportPhase &) const = default;
};

class MarkdownImportController : public QObject, public ResettableJobFeature {
    Q_OBJECT

public:
    // Runs on a pool thread; throws what scanMarkdownFolder throws.
    using Scanner = std::function<MarkdownFolderScan(const QString &folder, const std::atomic<bool> &stop)>;
    using Clock = std::function<QDateTime()>;

    static constexpr int kBatchSize = 100;
    static constexpr int kSampleTitles = 5;

    MarkdownImportController(std::function<Vault *()> currentVault, AttachImportedImage attach, Clock now = {},
        Scanner scanner = {}, QObject *parent = nullptr);
    ~MarkdownImportController() override;

    const MarkdownImportPhase &phase() const { return phase_; }

    void reset() override;
    // Ignored unless idle.
    void start(QString folder);
    // Creates the new notes; ignored unless ready with an open vault. The
    // root notebook (trimmed by the caller, empty for none) goes to the
    // notes that lie directly in the picked folder.
    QCoro::Task<void> importNotes(QString rootNotebook);
    // Asks a running import to stop before its next note.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // Two notes are the same note when their keys are equal.
    static QString importKey(const QString &title, const QString &body, qint64 imageCount);

Q_SIGNALS:
    void phaseChanged();

private:
    struct ImageCounts {
        qint64 added = 0;
        qint64 failed = 0;
    };
    QCoro::Task<void> runScan(qint64 generation, QString folder, std::shared_ptr<std::atomic<bool>> stop);
    // None when the import was abandoned meanwhile.
    QCoro::Task<std::optional<ImageCounts>> addImages(
        MarkdownImportItem item, QString noteID, std::shared_ptr<platform::ConfinedFolder> root, qint64 generation);
    void setPhase(MarkdownImportPhase phase);
    // Stores the waiting notes of `batch` in the vault, its file written in
    // the background and awaited; false when that failed, and then none of
    // them exists. The references are the importing coroutine's, which
    // awaits this at once.
    QCoro::Task<bool> commitBatch(std::vector<std::size_t> &batch, const MarkdownFolderScan &scan,
        const QString &rootNotebook, MarkdownImportSummary &summary, int total);

    std::function<Vault *()> currentVault_;
    AttachImportedImage attach_;
    Clock now_;
    Scanner scanner_;
    MarkdownImportPhase phase_;
    qint64 generation_ = 0;
    std::shared_ptr<const MarkdownFolderScan> scan_;
    std::shared_ptr<std::atomic<bool>> stop_;
    bool stopRequested_ = false;
    bool planning_ = false; // an import's plan is being made on the pool
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

FeatureFactories::Factory<ResettableJobFeature> markdownImportFactory();

} // namespace pellum
