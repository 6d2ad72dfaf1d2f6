/*
 * Checks what happens to text the program puts on the system clipboard: a sensitive copy carries a
 * marker and is cleared after 30 seconds, while a plain copy, or whatever replaces the secret,
 * stays. The fixture joins a Clipboard to the application's real clipboard and to a manual clock,
 * so 30 seconds pass at once, through pass(). Results are read back from the system clipboard, and
 * the Clipboard's private state through DesktopTestAccess.
 */
#include "platform/desktop/Clipboard.h"

#include "platform/ContinuousClock.h"
#include "platform/desktop/DesktopTestAccess.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

using namespace pellum;
using namespace std::chrono_literals;

namespace {

class ClipboardTest : public ::testing::Test {
public:
    test::ManualContinuousClock clock;
    // Owned by the application object, which has to exist before a fixture is built.
    QClipboard *system = QGuiApplication::clipboard();
    std::unique_ptr<Clipboard> clipboard;

    void SetUp() override
    {
        // The system clipboard is shared by all tests of the process, so it is emptied before the
        // Clipboard under test exists.
        system->clear();
        clipboard = std::make_unique<Clipboard>(system, clock);
    }
    void TearDown() override { clipboard.reset(); }

    // Advancing the clock is not enough by itself: work that an ended wait queues for this thread
    // runs only once events are processed.
    void pass(std::chrono::seconds s)
    {
        clock.advance(s);
        QCoreApplication::processEvents();
    }
    QString text() const { return system->text(); }
    // Another program puts something on the clipboard.
    void otherProgramCopies(const QString &t) { system->setText(t); }
};

} // namespace

TEST_F(ClipboardTest, SensitiveCopyCarriesTheMarkerAndClearsAfter30Seconds)
{
    clipboard->copy(QStringLiteral("gizli"), true);
    EXPECT_EQ(text(), QStringLiteral("gizli"));
    EXPECT_EQ(system->mimeData()->data(Clipboard::sensitiveMarkerType()), QByteArrayLiteral("secret"));
    EXPECT_TRUE(DesktopTestAccess::isAwaitingClear(clipboard));
    // The pair 29 s and 1 s pins the limit: still there at 29, gone at exactly 30.
    pass(29s);
    EXPECT_EQ(text(), QStringLiteral("gizli"));
    pass(1s);
    EXPECT_TRUE(text().isEmpty());
    EXPECT_FALSE(DesktopTestAccess::isAwaitingClear(clipboard));
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(ClipboardTest, PlainCopyHasNoMarkerAndIsNeverCleared)
{
    clipboard->copy(QStringLiteral("ayse"), false);
    EXPECT_FALSE(system->mimeData()->hasFormat(Clipboard::sensitiveMarkerType()));
    EXPECT_FALSE(DesktopTestAccess::isAwaitingClear(clipboard));
    pass(60s);
    EXPECT_EQ(text(), QStringLiteral("ayse"));
}

TEST_F(ClipboardTest, SecondSensitiveCopyRestartsTheWait)
{
    clipboard->copy(QStringLiteral("bir"), true);
    pass(20s);
    clipboard->copy(QStringLiteral("iki"), true);
    // One wait, not two: the second copy has to drop the first one's wait, or that would end 10 s
    // later and take "iki" with it.
    EXPECT_EQ(clock.pendingWaits(), 1u);
    pass(10s); // 30 s after the first copy
    EXPECT_EQ(text(), QStringLiteral("iki"));
    pass(20s); // 30 s after the second
    EXPECT_TRUE(text().isEmpty());
}

TEST_F(ClipboardTest, LaterContentsAreLeftAlone)
{
    struct Case {
        const char *name;
        std::function<void(ClipboardTest &)> after;
        const char *expected;
    };
    const std::vector<Case> cases = {
        { "our plain copy", [](ClipboardTest &t) { t.clipboard->copy(QStringLiteral("açık"), false); }, "açık" },
        { "another program", [](ClipboardTest &t) { t.otherProgramCopies(QStringLiteral("başka")); }, "başka" },
        // The same text copied elsewhere is still a change.
        { "same text elsewhere", [](ClipboardTest &t) { t.otherProgramCopies(QStringLiteral("gizli")); }, "gizli" },
    };
    // The cases share one Clipboard, so each starts from the contents the one before left. The
    // check comes 5 + 30 = 35 s after the sensitive copy, past the time its clearing was due.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->copy(QStringLiteral("gizli"), true);
        pass(5s);
        c.after(*this);
        pass(30s);
        EXPECT_EQ(text(), QString::fromUtf8(c.expected));
        EXPECT_FALSE(DesktopTestAccess::isAwaitingClear(clipboard));
    }
}

TEST_F(ClipboardTest, ClearingAtQuitIsImmediateAndCancelsTheWait)
{
    clipboard->copy(QStringLiteral("gizli"), true);
    pass(5s);
    clipboard->clearIfUnchanged();
    EXPECT_TRUE(text().isEmpty());
    EXPECT_EQ(clock.pendingWaits(), 0u);

    // Nothing recorded: the contents stay.
    clipboard->copy(QStringLiteral("açık"), false);
    clipboard->clearIfUnchanged();
    EXPECT_EQ(text(), QStringLiteral("açık"));
}

// The clearing overwrites the clipboard's own copy of the secret, never the
// text it was copied from (the open vault's own, shared) nor a text pasted
// from it that is still held.
TEST_F(ClipboardTest, ClearingLeavesTheCopiedAndPastedTextsAsTheyWere)
{
    const QString secret = QString::fromUtf8("Gizli-Parola-42");
    // QString copies share one buffer until one is modified, so an overwrite in place through any
    // of them would show here.
    const QString held = secret;
    clipboard->copy(secret, true);
    const QString pasted = system->text();
    clipboard->clearIfUnchanged();
    EXPECT_TRUE(text().isEmpty());
    EXPECT_EQ(held, QStringLiteral("Gizli-Parola-42"));
    EXPECT_EQ(secret, QStringLiteral("Gizli-Parola-42"));
    EXPECT_EQ(pasted, QStringLiteral("Gizli-Parola-42"));
}

TEST_F(ClipboardTest, CountsEveryChange)
{
    // Only the difference counts, since the starting value depends on what SetUp did. One own copy
    // and one foreign one make 2.
    const qint64 before = DesktopTestAccess::changeCount(clipboard);
    clipboard->copy(QStringLiteral("a"), false);
    otherProgramCopies(QStringLiteral("b"));
    EXPECT_EQ(DesktopTestAccess::changeCount(clipboard), before + 2);
}
