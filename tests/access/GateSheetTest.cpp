/*
 * Checks the two places that put a password gate before something: the sheet that GateSheetHost
 * opens for a request in UIState, and PasswordsSectionGate in front of the password list. A
 * request carries a reason and an action. After a right PIN the request is cleared and the action
 * goes to a scheduler, which the fixture replaces with a list, so a test decides when the delay is
 * over. In between it can lock the vault and see the action dropped. The section tests drop the
 * host first and drive the gate view directly.
 */
#include "GateViewTestSupport.h"
#include "access/AccessTestAccess.h"
#include "access/GateSheet.h"
#include "access/PINEntryView.h"
#include "access/PasswordGateView.h"
#include "access/SectionGate.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace pellum;
using namespace pellum::test;

namespace {

class GateSheetTest : public ::testing::Test {
protected:
    // The PIN is stored before rig.start() builds the gate and its context, and the host comes
    // last because it needs that context. The scheduler given to the host only records the delay
    // and the action, so no test waits in real time.
    void SetUp() override
    {
        rig.store.putPIN(QStringLiteral("135791"));
        rig.start();
        host = std::make_unique<GateSheetHost>(&window, ui, *rig.context,
            [this](std::chrono::milliseconds delay, std::function<void()> run) {
                delays.push_back(delay);
                scheduled.push_back(std::move(run));
            });
    }
    // delays and scheduled are declared after host and would be destroyed before it. Dropping the
    // host here means its scheduler can no longer reach them once they are gone.
    void TearDown() override { host.reset(); }

    // Setting the request is all it takes: the host answers within the call, so the sheet can be
    // looked up on the next line.
    void place(const QString &reason, std::function<void()> action)
    {
        GateRequest request;
        request.reason = reason;
        request.action = std::move(action);
        ui.setGateRequest(std::move(request));
    }
    // Types into the sheet's PIN entry and waits for the answer. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void enterPIN(const QString &pin)
    {
        ASSERT_NE(AccessTestAccess::sheet(host), nullptr);
        auto *entry
            = AccessTestAccess::contentWidget(AccessTestAccess::gateView(AccessTestAccess::sheet(host)))->findChild<PINEntryView *>();
        ASSERT_NE(entry, nullptr);
        typePIN(AccessTestAccess::pad(entry), pin);
        // The request is looked at first because a success closes the sheet, and the entry may go
        // with it. The short circuit then keeps busy() from touching that entry. After a wrong PIN
        // the request stays, and the end of busy ends the wait.
        ASSERT_TRUE(waitUntil([&] { return !ui.gateRequest().has_value() || !AccessTestAccess::busy(entry); }));
    }
    void runScheduled()
    {
        // The list is emptied before its actions run, so an action that schedules another does not
        // change the vector under the loop. The new one waits for the next call.
        auto runs = std::exchange(scheduled, {});
        for (auto &run : runs)
            run();
    }

    // Declared first and so destroyed last: the gate and the context outlive the window and the
    // host that use them.
    GateRig rig;
    QWidget window;
    UIState ui;
    std::unique_ptr<GateSheetHost> host;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> scheduled;
};

TEST_F(GateSheetTest, SuccessRunsTheActionAfterTheDelayWhileUnlocked)
{
    int runs = 0;
    place(QStringLiteral("Kopyalamak için doğrula."), [&runs] { ++runs; });
    ASSERT_NE(AccessTestAccess::sheet(host), nullptr);
    EXPECT_EQ(AccessTestAccess::sheet(host)->width(), 420);
    EXPECT_TRUE(AccessTestAccess::sheet(host)->isVisible());
    // Titled as the gate is, a sheet of its window without minimise or
    // maximise.
    EXPECT_EQ(AccessTestAccess::sheet(host)->windowTitle(), AccessTestAccess::gateView(AccessTestAccess::sheet(host))->title());
    EXPECT_NE(AccessTestAccess::sheet(host)->windowTitle(), QStringLiteral("Pellum"));
    EXPECT_FALSE(AccessTestAccess::sheet(host)->windowTitle().isEmpty());
    EXPECT_EQ(AccessTestAccess::sheet(host)->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(AccessTestAccess::sheet(host)->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(AccessTestAccess::sheet(host)->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    enterPIN(QStringLiteral("135791"));
    EXPECT_FALSE(ui.gateRequest().has_value());
    EXPECT_EQ(AccessTestAccess::sheet(host), nullptr);
    // A success alone does not run the action. It has only been handed to the scheduler, with a
    // delay of 350 ms.
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_EQ(delays.front(), std::chrono::milliseconds(350));
    runScheduled();
    EXPECT_EQ(runs, 1);
}

TEST_F(GateSheetTest, LockWithinTheDelayDropsTheAction)
{
    int runs = 0;
    place(QStringLiteral("r"), [&runs] { ++runs; });
    enterPIN(QStringLiteral("135791"));
    // Locked after the action was scheduled, so this passes only if the lock state is read when
    // the delay ends and not when the PIN was accepted.
    rig.context->unlocked = false;
    runScheduled();
    EXPECT_EQ(runs, 0);
}

TEST_F(GateSheetTest, CancelDropsTheRequestAndLeavesTheGateAlone)
{
    int runs = 0;
    place(QStringLiteral("r"), [&runs] { ++runs; });
    // Noted before the cancel and compared after it: closing the sheet must neither move the
    // gate's tick nor count as an authentication.
    const qint64 tick = AppModelTestAccess::tick(rig.gate);
    AccessTestAccess::closeButton(AccessTestAccess::gateView(AccessTestAccess::sheet(host)))->click();
    EXPECT_FALSE(ui.gateRequest().has_value());
    EXPECT_EQ(AccessTestAccess::sheet(host), nullptr);
    EXPECT_EQ(AppModelTestAccess::tick(rig.gate), tick);
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(rig.gate).has_value());
    runScheduled();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(scheduled.empty());
}

TEST_F(GateSheetTest, ASecondRequestReplacesTheFirst)
{
    int first = 0, second = 0;
    place(QStringLiteral("Birinci"), [&first] { ++first; });
    GateSheet *firstSheet = AccessTestAccess::sheet(host);
    place(QStringLiteral("İkinci"), [&second] { ++second; });
    ASSERT_NE(AccessTestAccess::sheet(host), nullptr);
    EXPECT_NE(AccessTestAccess::sheet(host), firstSheet);
    EXPECT_EQ(AccessTestAccess::reason(AccessTestAccess::gateView(AccessTestAccess::sheet(host))), QStringLiteral("İkinci"));
    enterPIN(QStringLiteral("135791"));
    runScheduled();
    // The replaced request is dropped for good; the one PIN entry serves the second action only.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(GateSheetTest, SectionGateOpensOnSuccessAndClosesInTheBackground)
{
    // Without the host, the section gate is the only one that answers in this test.
    host.reset();
    auto *content = new QLabel(QStringLiteral("parolalar"));
    PasswordFormSession form;
    // A form session that still asks for the gate. Passing the section's gate clears this flag,
    // while going to the background later clears the selected password.
    form.needsGate = true;
    ui.setPasswordForm(form);
    ui.setSelectedPasswordID(QStringLiteral("p1"));
    PasswordsSectionGate section(*rig.context, ui, content);
    section.show();
    EXPECT_FALSE(AccessTestAccess::entered(section));
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(AccessTestAccess::reason(AccessTestAccess::gateView(section)),
        QStringLiteral("Parolalarını görmek için kimliğini doğrula."));
    // The section's gate cannot be cancelled, so it has no close button.
    EXPECT_EQ(AccessTestAccess::closeButton(AccessTestAccess::gateView(section)), nullptr);
    auto *entry = AccessTestAccess::contentWidget(AccessTestAccess::gateView(section))->findChild<PINEntryView *>();
    ASSERT_NE(entry, nullptr);
    typePIN(AccessTestAccess::pad(entry), QStringLiteral("135791"));
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::entered(section); }));
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(ui.passwordForm().needsGate);
    // Raises the background epoch and signals it. The section closes within the call, with no wait
    // for events.
    rig.context->goToBackground();
    EXPECT_FALSE(AccessTestAccess::entered(section));
    EXPECT_FALSE(ui.selectedPasswordID().has_value());
    EXPECT_FALSE(content->isVisible());
}

TEST_F(GateSheetTest, SectionGateInsideTheGraceWindowShowsTheSectionAtOnce)
{
    // A success a moment ago: the gate requires nothing now.
    place(QStringLiteral("r"), [] {});
    enterPIN(QStringLiteral("135791"));
    // The PIN just entered in the sheet counts for the section too, since both use the same gate.
    ASSERT_EQ(rig.gate->requirement(), PasswordGate::Requirement::none());
    host.reset();

    auto *content = new QLabel(QStringLiteral("parolalar"));
    PasswordsSectionGate section(*rig.context, ui, content);
    section.show();
    EXPECT_TRUE(AccessTestAccess::entered(section));
    EXPECT_TRUE(content->isVisible());

    // Left and shown again within the window: open again, no spinner.
    section.hide();
    // Hiding always leaves the section. Whether it opens again is decided anew when it is shown,
    // from what the gate requires then.
    EXPECT_FALSE(AccessTestAccess::entered(section));
    section.show();
    EXPECT_TRUE(AccessTestAccess::entered(section));
    EXPECT_TRUE(content->isVisible());
}

} // namespace
