/*
 * Picks the trashed items whose time is up: each deleted item is opened, its date read from the
 * JSON plaintext and compared with `now`. An item that does not open or has no valid date string
 * is not picked, so doubt keeps it.
 */
#include "vault/TrashExpiry.h"

#include "vault/ISODate.h"
#include "vault/JSONValue.h"
#include "vault/OpenedItems.h"

namespace pellum {

std::optional<Date> trashedAt(QByteArrayView plaintext)
{
    const auto object = parseJSONObject(plaintext);
    if (!object)
        return std::nullopt;
    const JSONValue *modified = jsonLookup(*object, QStringLiteral("modifiedAt"));
    if (!modified || !modified->isString())
        return std::nullopt;
    return isStrictISODate(modified->string());
}

std::vector<QString> trashExpiryCandidates(
    const StoredItems &items, Date now, const SymmetricKey &dataKey, bool includeDirty)
{
    std::vector<QString> result;
    const auto trashed
        = [includeDirty](const StoredItem &item) { return item.deleted && (includeDirty || !item.dirty); };
    openEachItem(items, dataKey, trashed, [&](const StoredItem &item, std::optional<QByteArrayView> plain) {
        if (!plain)
            return;
        const auto date = trashedAt(*plain);
        // Exactly 30 days is not enough yet; one millisecond more is.
        if (date && outlivesTrashWindow(*date, now))
            result.push_back(item.id);
    });
    return result;
}

} // namespace pellum
