#include "platform/SecretText.h"

#include <openssl/crypto.h>

namespace pellum::platform {

namespace {

// The characters of the buffer from the text's first one to the end of its
// allocation (a shortened text keeps its old characters past its end).
template <typename Text>
void overwrite(Text &text, std::size_t unit)
{
    auto &data = text.data_ptr();
    if (!data.isMutable())
        return;
    const qsizetype capacity = data.constAllocatedCapacity() - data.freeSpaceAtBegin();
    if (capacity > 0)
        OPENSSL_cleanse(const_cast<void *>(static_cast<const void *>(data.data())),
            static_cast<std::size_t>(capacity) * unit);
}

} // namespace

void wipeText(QString &text)
{
    if (!text.data_ptr().isShared())
        overwrite(text, sizeof(char16_t));
    text = QString();
}

void wipeText(QStringList &texts)
{
    if (!texts.isDetached()) {
        texts = QStringList();
        return;
    }
    for (QString &text : texts)
        wipeText(text);
    texts = QStringList();
}

void wipeBytes(QByteArray &bytes)
{
    if (!bytes.data_ptr().isShared())
        overwrite(bytes, sizeof(char));
    bytes = QByteArray();
}

void wipeTextHeldBy(QString &text, int holders)
{
    auto &data = text.data_ptr();
    if (data.isMutable() && data.d_ptr()->ref_.loadRelaxed() == holders)
        overwrite(text, sizeof(char16_t));
    text = QString();
}

void wipeSharedText(QString &text)
{
    overwrite(text, sizeof(char16_t));
    text = QString();
}

} // namespace pellum::platform
