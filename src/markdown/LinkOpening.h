#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pellum {

// The address a clicked link may open, or nothing. The address is checked
// again with isAllowedLink and parsed strictly. A mail address keeps only the
// query keys to, cc, bcc, subject and body: mail programs take others (attach,
// attachment) as orders to attach local files.
std::optional<QUrl> linkToOpen(const QString &address);


} // namespace pellum
