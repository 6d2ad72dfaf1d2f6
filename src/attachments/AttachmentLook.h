#pragma once

// The colours and small helpers the attachment and image views share.

#include "app/ui/Theme.h"

#include <QColor>
#include <QString>

namespace pellum {

struct AttachmentColours {
    QColor page;
    QColor tile;
    QColor tileBorder;
    QColor primary;
    QColor secondary;
    QColor muted;
    QColor warning;
    QColor danger;

    static AttachmentColours of(Appearance appearance);
};

// A byte count as a file size in Turkish ("Sıfır KB", "532 bayt",
// "12 KB", "1,5 MB", "2,25 GB"), decimal units.
QString byteCountText(qint64 bytes);

} // namespace pellum
