#pragma once

// Turns one encrypted attachment into a plain file that lives only in
// memory (a memory file), ready for the save panel of the export sheet; no
// plain copy is ever written to a folder. At most one export at a time; a
// result that comes after a cancel or a newer start changes nothing and its
// memory file is emptied.

#include "app/model/ModelFeatures.h"
#include "platform/MemoryFile.h"
#include "vault/AttachmentMeta.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace pellum {

inline const QString kAttachmentExportFailedText = QStringLiteral("Ek alınamadı.");
inline const QString kAttachmentExportNoMemoryText = QStringLiteral("Ek için bellekte yer ayrılamadı.");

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
        QString file;    // finished: the memory file's path, readable while finished
        QString name;    // finished: the file name the save panel proposes
        QString failure; // failed
        qint64 run = 0;  // finished: which start it belongs to
        friend bool operator==(const Phase &, const Phase &) = default;
    };
    // Writes the plain attachment (note id, attachment id) at the target
    // file (a memory file: written in place, the work folder is empty and
    // unused); may throw.
    using Fetch = std::function<QCoro::Task<void>(QString, QString, QString, QString)>;

    explicit AttachmentExportController(Fetch fetch, QObject *parent = nullptr);
    ~AttachmentExportController() override;

    const Phase &phase() const { return phase_; }

    // Only from idle; otherwise nothing changes.
    void start(const QString &noteID, const AttachmentMeta &meta);
    // AttachmentExportFeature: back to idle, the plain bytes emptied.
    void cancel() override;

Q_SIGNALS:
    void phaseChanged();

private:
    friend struct AttachmentExportRun;
    friend struct AttachmentsTestAccess;
    void setPhase(Phase phase);

    // Empties the file being written or offered, if any.
    void drop();

    Fetch fetch_;
    Phase phase_;
    std::shared_ptr<platform::MemoryFile> file_;
    qint64 generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

FeatureFactories::Factory<AttachmentExportFeature> attachmentExportFactory();

} // namespace pellum
