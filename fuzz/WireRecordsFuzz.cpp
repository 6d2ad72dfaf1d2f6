// The readers of the server's answers never crash on any body, and what
// they accept holds only numbers a server can hand out.
#include "sync/APIError.h"
#include "sync/AuthSession.h"
#include "sync/WireRecords.h"

#include <cstdlib>

using namespace pellum;

namespace {

void checkCounters(qint64 rev, qint64 seq)
{
    if (rev < 0 || rev > kMaxCounter || seq < 0 || seq > kMaxCounter)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto page = PullResponse::decode(body)) {
        for (const RemoteItem &item : page->items)
            checkCounters(item.rev, item.seq);
    }
    if (const auto settings = SettingItemsResponse::decode(body)) {
        for (const RemoteItem &item : settings->items)
            checkCounters(item.rev, item.seq);
    }
    if (const auto push = PushResponse::decode(body))
        checkCounters(push->rev, push->seq);
    AttachmentState::decode(body);
    AttachmentList::decode(body);
    AuthSession::decode(body);
    // An error body's message is one short paragraph, whatever was sent.
    const APIError error = APIError::fromResponse(500, body);
    if (error.message() && (error.message()->size() > 301 || error.message()->contains(QLatin1Char('\n'))))
        std::abort();
    return 0;
}
