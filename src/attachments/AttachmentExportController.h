#pragma once

// Turns one encrypted attachment into a plain file in a private run folder,
// ready for the save panel of the export sheet. At most one export at a
// time; a result that comes after a cancel or a newer start changes
// nothing and its run folder is removed.

#include "app/model/ExportTempFiles.h"
#include "app/model/ModelFeatures.h"
#include "vault/AttachmentMeta.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace pellum {

inline const QString kAttachmentExportFailedText = QStringLiteral("Ek alınamadı.");

// The failure text of an export.
QString attachmentExportFailureText(const std::exception_ptr &error);
// The attachment's name as a safe file name with its extension kept.
QString attachmentExportFileName(const QString &name);

class AttachmentExportController final : public QObject, public AttachmentExportFeature {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { finished, failed, idle, running };
        Kind kind = Kind::idle;
        QString file;    // finished
        QString failure; // failed
        friend bool operator==(const Phase &, const Phase &) = default;
    };
    // Writes the plain attachment (note id, attachment id) at the target
    // file, using the work folder for its temporary file; may throw.
    using Fetch = std::function<QCoro::Task<void>(QString, QString, QString, QString)>;

    AttachmentExportController(ExportTempFiles files, Fetch fetch, QObject *parent = nullptr);
    ~AttachmentExportController() override;

    const Phase &phase() const { return phase_; }

    // Only from idle; otherwise nothing changes.
    void start(const QString &noteID, const AttachmentMeta &meta);
    // AttachmentExportFeature: back to idle, the whole export folder removed.
    void cancel() override;

Q_SIGNALS:
    void phaseChanged();

private:
    friend struct AttachmentExportRun;
    friend struct TestAccess;
    void setPhase(Phase phase);

    ExportTempFiles files_;
    Fetch fetch_;
    Phase phase_;
    qint64 generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

FeatureFactories::Factory<AttachmentExportFeature> attachmentExportFactory();

} // namespace pellum
