/*
 * Builds the list once, at the first call, and returns the same object afterwards.
 */
#include "vault/NotebookNames.h"

namespace pellum {

const QStringList &defaultNotebookNames()
{
    static const QStringList names
        = { QStringLiteral("İş"), QStringLiteral("Kişisel"), QStringLiteral("Okuma"), QStringLiteral("Fikirler") };
    return names;
}

} // namespace pellum
