#pragma once

// A request to authenticate before a secret is touched: the gate sheet shows
// the reason and runs the action after a successful authentication. The
// password gate that answers it lives with the lock screens.

#include <QString>
#include <QUuid>

#include <functional>

namespace pellum {

struct GateRequest {
    QUuid id = QUuid::createUuid();
    QString reason;
    // Runs on the main thread, once, after the gate succeeded.
    std::function<void()> action;
};

} // namespace pellum
