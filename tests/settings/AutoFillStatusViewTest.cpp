// The autofill page: the extension's identifier, the states it shows and
// when it asks, through a fake browser service and inside the form.
#include "SettingsTestSupport.h"

#include "settings/AutoFillStatusView.h"
#include "settings/SettingsView.h"
#include "support/TestAccess.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QStackedWidget>

namespace pellum::test {
namespace {

using State = platform::BrowserExtensionState;

// Holds every question until the test answers it.
class FakeExtensions final : public platform::BrowserExtensions {
public:
    // Parks the callback instead of calling it, so the page keeps the state it had until the test
    // calls answerAll(). The ordering of question and answer is thus entirely in the test's hands.
    void query(const QString &identifier, std::function<void(State)> answer) override
    {
        identifiers.push_back(identifier);
        pending.push_back(std::move(answer));
    }
    // Calls done() before returning, so whatever the page does once the settings are open has
    // already happened when the simulated click returns.
    void openSettings(const QString &identifier, std::function<void()> done) override
    {
        opened.push_back(identifier);
        done();
    }
    void answerAll(State state)
    {
        // The exchange empties pending before the first callback runs. A callback that asks again
        // appends to the fresh vector, not to the one being walked, and its question waits for the
        // next answerAll().
        for (auto &answer : std::exchange(pending, {}))
            answer(state);
    }

    // identifiers and opened only grow, while pending is drained by answerAll(); its size is
    // therefore the number of questions still open, not the number ever asked.
    std::vector<QString> identifiers;
    std::vector<QString> opened;
    std::vector<std::function<void(State)>> pending;
};

TEST(BrowserExtensionIdentifier, FollowsTheApplicationID)
{
    // An empty application ID falls back to a fixed identifier; any other gets ".safari" appended,
    // as the second check shows.
    EXPECT_EQ(browserExtensionIdentifier(QString()), QStringLiteral("com.ostrel.nuvora.safari"));
    EXPECT_EQ(
        browserExtensionIdentifier(QStringLiteral("org.example.Pellum")), QStringLiteral("org.example.Pellum.safari"));
}

class AutoFillStatusViewTest : public SettingsFixture { };

TEST_F(AutoFillStatusViewTest, StatesAndWhenTheyAreAsked)
{
    startLocalVault();
    // Declared before the page so that it is destroyed after it: the page is built on this
    // service.
    FakeExtensions extensions;
    AutoFillStatusView page(
        *model, extensions, [] { return QStringLiteral("org.example.Pellum.safari"); }, &window);
    // The page has not been shown yet, so these are the values it starts with, before any
    // question.
    EXPECT_EQ(TestAccess::state(page), State::unknown);
    EXPECT_EQ(TestAccess::statusLabel(page)->text(), QStringLiteral("…"));
    EXPECT_FALSE(shown(TestAccess::browserButton(page)));
    EXPECT_TRUE(
        TestAccess::introLabel(page)->text().contains(QStringLiteral("Eklenti Pellum hesabına kendisi bağlanır")));

    // Asked when shown; answers arrive later.
    page.show();
    settle();
    ASSERT_EQ(extensions.pending.size(), 1u);
    EXPECT_EQ(extensions.identifiers.back(), QStringLiteral("org.example.Pellum.safari"));
    EXPECT_EQ(TestAccess::statusLabel(page)->text(), QStringLiteral("…"));

    struct Case {
        State state;
        QString status;
        QString button;
    };
    const std::vector<Case> cases = {
        { State::missing, QStringLiteral("Safari'de görünmüyor"), QStringLiteral("Safari'de aç") },
        { State::off, QStringLiteral("Kapalı"), QStringLiteral("Safari'de aç") },
        { State::on, QStringLiteral("Açık"), QStringLiteral("Safari ayarları") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // The first case answers the question left by show(). That drains pending, so the cases
        // for off and on each need an activation to produce a new one.
        if (extensions.pending.empty()) {
            // Coming back to the application asks again.
            Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
            ASSERT_EQ(extensions.pending.size(), 1u);
        }
        // The callback runs inside this call, which is why the checks below need no settle().
        extensions.answerAll(c.state);
        EXPECT_EQ(TestAccess::state(page), c.state);
        EXPECT_EQ(TestAccess::statusLabel(page)->text(), c.status);
        ASSERT_TRUE(shown(TestAccess::browserButton(page)));
        EXPECT_EQ(TestAccess::browserButton(page)->text(), c.button);
        EXPECT_EQ(TestAccess::otherBrowsersRow(page)->valueLabel()->text(),
            QStringLiteral("Eklenti mağazalarına hazırlanıyor"));
    }

    // The button opens the page, then asks again.
    QTest::mouseClick(TestAccess::browserButton(page), Qt::LeftButton);
    EXPECT_EQ(extensions.opened.size(), 1u);
    // No settle() is needed here either: openSettings() reports back during the click, and the new
    // question follows from that.
    ASSERT_EQ(extensions.pending.size(), 1u);
    extensions.answerAll(State::off);
    EXPECT_EQ(TestAccess::statusLabel(page)->text(), QStringLiteral("Kapalı"));

    // While hidden, activation asks nothing.
    page.hide();
    // The answer above drained pending, so an entry found now could only come from this
    // activation.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(extensions.pending.empty());
}

TEST_F(AutoFillStatusViewTest, AnAnswerAfterThePageWentAwayChangesNothing)
{
    startLocalVault();
    FakeExtensions extensions;
    // Held by a unique_ptr so that the page can be destroyed in mid-question. Its destructor takes
    // it out of the window's children, so the window does not delete it a second time.
    auto page = std::make_unique<AutoFillStatusView>(
        *model, extensions, [] { return QStringLiteral("x.safari"); }, &window);
    page->show();
    settle();
    ASSERT_EQ(extensions.pending.size(), 1u);
    // The callback is still parked in the fake, which outlives the page. Running it now must not
    // reach into the destroyed page; there is nothing left to compare, so getting through the call
    // is the test.
    page.reset();
    extensions.answerAll(State::on);
}

TEST_F(AutoFillStatusViewTest, TheFormPushesThePageOnThisPlatform)
{
    startLocalVault();
    SettingsView view(*model, ui, updater, {}, &window);
    view.resize(window.size());
    view.show();
    settle();
    EXPECT_EQ(TestAccess::autoFillButton(view)->text(), QStringLiteral("Otomatik doldurma ve kaydetme"));
    QTest::mouseClick(TestAccess::autoFillButton(view), Qt::LeftButton);
    settle();
    ASSERT_NE(TestAccess::autoFillPage(view), nullptr);
    // The stack holds the widget around the page, not the page itself, hence the comparison with
    // its parent.
    EXPECT_EQ(TestAccess::pages(view)->currentWidget(), TestAccess::autoFillPage(view)->parentWidget());
    // No such browser here: missing, and the button opens nothing.
    EXPECT_EQ(TestAccess::statusLabel(TestAccess::autoFillPage(view))->text(), QStringLiteral("Safari'de görünmüyor"));
    QTest::mouseClick(TestAccess::browserButton(TestAccess::autoFillPage(view)), Qt::LeftButton);
    EXPECT_EQ(TestAccess::state(TestAccess::autoFillPage(view)), State::missing);
    QTest::mouseClick(TestAccess::backButton(view), Qt::LeftButton);
    settle();
    EXPECT_EQ(TestAccess::pages(view)->currentWidget(), static_cast<QWidget *>(TestAccess::form(view)));
    // Going back also gets rid of the page, so a pointer to it must not be kept across the Back
    // click.
    EXPECT_EQ(TestAccess::autoFillPage(view), nullptr);
}

} // namespace
} // namespace pellum::test
