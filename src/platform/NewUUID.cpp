#include "platform/NewUUID.h"

#include <QUuid>

namespace pellum::platform {

QString newUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace pellum::platform
