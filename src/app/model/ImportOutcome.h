#pragma once

// The result of one password CSV import, shown by its own result sheet.

#include "vault/PasswordImportPlan.h"

#include <QUrl>
#include <QUuid>

namespace pellum {

struct ImportOutcome {
    QUuid id = QUuid::createUuid(); // new for every import
    PasswordImportResult result;
    QUrl fileURL; // the imported file; the sheet offers to trash it
};

} // namespace pellum
