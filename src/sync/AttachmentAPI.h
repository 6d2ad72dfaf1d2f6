#pragma once

#include "sync/WireRecords.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace pellum {

// What the attachment manager needs of the server: encrypted chunk uploads
// and downloads and the account's attachment list.
class AttachmentAPI {
public:
    virtual ~AttachmentAPI() = default;
    virtual QCoro::Task<AttachmentList> listAttachments() = 0;
    virtual QCoro::Task<AttachmentState> createAttachment(QString id, qint64 size) = 0;
    virtual QCoro::Task<void> putAttachmentChunk(QString id, qint64 index, QByteArray bytes) = 0;
    virtual QCoro::Task<AttachmentState> completeAttachment(QString id) = 0;
    // The chunk's bytes exactly as received.
    virtual QCoro::Task<QByteArray> getAttachmentChunk(QString id, qint64 index) = 0;
    virtual QCoro::Task<void> deleteAttachment(QString id) = 0;
};

} // namespace pellum
