#include "mainwindow/SidebarWidgets.h"

#include "app/ui/StyledButton.h"
#include "mainwindow/MainWindowTestAccess.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace pellum {
namespace {

// The status beside the settings button is never cut: a text too long for
// one line takes two, and the row grows to hold them.
TEST(SyncRowWidget, TheStatusWrapsRatherThanBeingCut)
{
    struct Case {
        const char *name;
        int width;
        QString text;
        int lines;
    };
    const QString syncing = QStringLiteral("Senkronize ediliyor…");
    const Case cases[] = {
        { "narrowest sidebar", 196, syncing, 2 },
        { "ideal sidebar", 224, syncing, 2 },
        { "wide sidebar", 400, syncing, 1 },
        { "short text", 196, QStringLiteral("Senkronize"), 1 },
        // What a refresh of the shared notes refused, told in full above
        // their list.
        { "a refused share", 196, QStringLiteral("Paylaşım alınamadı"), 2 },
        { "refused shares", 196, QStringLiteral("12 paylaşım alınamadı"), 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRowWidget row;
        row.resize(c.width, 52);
        SyncRowLook look;
        look.symbol = QStringLiteral("cloud-up");
        look.text = c.text;
        row.setState(look, QStringLiteral("3 bekleyen · az önce"));
        row.show();
        const QStringList lines = row.statusLines();
        ASSERT_EQ(lines.size(), c.lines) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.join(u' '), c.text);
        const QFontMetricsF status(themeFont(13, QFont::Medium));
        const QWidget *settings = MainWindowTestAccess::settingsButton(row);
        const double room = settings->x() - 10 - (10 + 32 + 10);
        for (const QString &line : lines)
            EXPECT_LE(status.horizontalAdvance(line), room + 0.5) << line.toStdString();
        const double texts = lines.size() * status.height() + 1 + QFontMetricsF(themeFont(12, QFont::Normal)).height();
        EXPECT_GE(row.height(), texts + 20);
        EXPECT_GE(row.height(), 52);
    }
}

} // namespace
} // namespace pellum
