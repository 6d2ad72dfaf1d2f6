#pragma once

#include <QString>

namespace pellum {

// The one word counter of the note views: the number of maximal runs of
// characters (user-perceived characters) whose first scalar is not White_Space.
qint64 wordCount(const QString &text);

} // namespace pellum
