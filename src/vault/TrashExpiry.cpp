#include "vault/TrashExpiry.h"

#include "vault/ISODate.h"
#include "vault/JSONValue.h"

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
    const std::vector<StoredItem> &items, Date now, const SymmetricKey &dataKey, bool includeDirty)
{
    std::vector<QString> result;
    const qint64 nowMs = now.wholeMilliseconds();
    for (const auto &item : items) {
        if (!item.deleted || item.payload.isEmpty() || (!includeDirty && item.dirty))
            continue;
        if (item.kind != kinds::note && item.kind != kinds::password)
            continue;
        QByteArray plain;
        try {
            plain = unseal(item.payload, dataKey, itemAssociatedData(item.id, item.kind));
        } catch (const CryptoException &) {
            continue;
        }
        const auto date = trashedAt(plain);
        if (!date)
            continue;
        if (nowMs - date->wholeMilliseconds() > kTrashWindowMilliseconds)
            result.push_back(item.id);
    }
    return result;
}

} // namespace pellum
