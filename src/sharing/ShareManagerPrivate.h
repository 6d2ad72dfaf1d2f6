#pragma once

// Internals shared by the share manager's source files.

#include "sharing/ShareManager.h"

#include "sync/APIError.h"

#include <QPromise>

namespace pellum::sharing {

// One save between its preparation and the end of its push.
struct ShareManager::PreparedSave {
    std::shared_ptr<SharingAPI> api;
    QString id;
    SharedContent content;
    std::optional<QString> payload;
    qint64 keyVersion = 0;
    qint64 baseRev = 0;
    qint64 epoch = 0;
    QString token;
    // Pushed again after an unlock: it was held in the share cache.
    bool resumed = false;
    // Whoever takes the outcome; gone or none: the manager keeps the text.
    QPointer<QObject> waiter;
};

// An http failure with this status, or with this code.
bool isStatus(const APIException &error, int status);
bool isCode(const APIException &error, const char *code);
[[noreturn]] void cancelled();
// A head the server answered for one share must name that share, and a
// key version or revision never goes back: either is an unreadable answer.
void checkAnswered(const ShareHead &head, const QString &askedID);
void checkNotOlder(const ShareHead &head, const ShareHead &cached);

} // namespace pellum::sharing
