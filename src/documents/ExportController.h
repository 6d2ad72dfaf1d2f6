#pragma once

// Runs at most one note export at a time for the whole application and
// publishes its phase: running with its counts, finished with the output
// waiting in its memory file, failed with the message to show, or idle.
// A reset cancels the run, drops every late result of it and empties the
// output. Lives on the GUI thread.

#include "app/model/ModelFeatures.h"
#include "documents/ExportJob.h"
#include "documents/NoteExporter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

namespace pellum {

struct ExportPhase {
    enum class Kind { idle, running, finished, failed };
    Kind kind = Kind::idle;
    int done = 0; // running
    int total = 0; // running; 0 until the run has counted its steps
    ExportOutput output; // finished
    QString message; // failed

    static ExportPhase idle() { return {}; }
    static ExportPhase running(int done, int total) { return { Kind::running, done, total, {}, {} }; }
    static ExportPhase finished(ExportOutput output) { return { Kind::finished, 0, 0, std::move(output), {} }; }
    static ExportPhase failed(QString message) { return { Kind::failed, 0, 0, {}, std::move(message) }; }

    friend bool operator==(const ExportPhase &, const ExportPhase &) = default;
};

class ExportController final : public QObject, public ResettableJobFeature {
    Q_OBJECT

public:
    explicit ExportController(
        NoteExporter::Fetch fetch, NoteExporter::ImagePipeline images = {}, QObject *parent = nullptr);
    ~ExportController() override;

    const ExportPhase &phase() const { return phase_; }

    // Starts a run when the phase is idle; otherwise does nothing.
    void start(const ExportJob &job);
    // Cancels the run, drops its results, empties the finished output (a
    // delivery still reading it then fails) and returns to idle.
    void reset() override;

    // The text a failed run shows for an error, or none when the run ends
    // quietly (cancelled, or the vault closed under it).
    static std::optional<QString> failureText(const std::exception_ptr &error);

Q_SIGNALS:
    void phaseChanged();

private:
    friend struct DocumentsTestAccess;

    static QCoro::Task<void> runJob(
        QPointer<ExportController> self, ExportJob job, NoteExporter::Options options, qint64 generation);
    void setPhase(ExportPhase phase);

    ExportPhase phase_;
    NoteExporter::Fetch fetch_;
    NoteExporter::ImagePipeline images_;
    std::shared_ptr<std::atomic_bool> cancel_;
    qint64 generation_ = 0;
};

// The controller for the application model: its fetch the context's
// attachment decryption,
// its images prepared by `images` (prepareNoteExportImage of the
// attachments, which this library cannot link).
FeatureFactories::Factory<ResettableJobFeature> exportControllerFactory(NoteExporter::ImagePipeline images);

} // namespace pellum
