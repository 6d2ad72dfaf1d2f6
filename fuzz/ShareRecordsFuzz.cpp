// The sharing readers never crash on outside input: every answer either
// reads (and what it writes reads back equal) or fails as a decoding
// error; shared content and wrapped keys fail only with CryptoException.
#include "sharing/ShareCrypto.h"
#include "sharing/ShareWire.h"
#include "sync/APIError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

using namespace pellum;
using namespace pellum::sharing;

namespace {

template <typename Read> void tolerate(Read read)
{
    try {
        read();
    } catch (const APIException &e) {
        if (e.error().kind() != APIError::Kind::decoding)
            std::abort();
    }
}

const P256PrivateKey &ownKey()
{
    static const P256PrivateKey key = ShareCrypto::privateKey(Bytes(32, 0x21));
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();

    tolerate([&] {
        const sharing::ShareHead head = readShareHead(object);
        if (!(readShareHead(toJSON(head)) == head))
            std::abort();
    });
    tolerate([&] { readShareWithPayload(object); });
    tolerate([&] { readSharePushAnswer(object); });
    tolerate([&] { readShareKeyPair(object); });
    tolerate([&] { readShareLookup(object); });

    try {
        const SharedContent content = decodeSharedContent(bytes);
        if (!(decodeSharedContent(encodeSharedContent(content)) == content))
            std::abort();
    } catch (const CryptoException &) {
    }

    const QString text = QString::fromUtf8(bytes);
    try {
        unwrapShareKey(text, ownKey(), QStringLiteral("share"), 1, QStringLiteral("user"));
    } catch (const CryptoException &) {
    }
    try {
        ShareCrypto::publicKeyBytes(text);
    } catch (const CryptoException &) {
    }
    return 0;
}
