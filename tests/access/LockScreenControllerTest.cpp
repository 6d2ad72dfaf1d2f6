#include "access/AccessTestAccess.h"
#include "access/LockScreenController.h"
#include "platform/Keychain.h"
#include "support/AsyncTest.h"
#include "sync/VaultKeys.h"

#include "OnboardingFakes.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace pellum;
using namespace pellum::test;

namespace {

class LockTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLockOperations> ops = std::make_shared<FakeLockOperations>();
    std::unique_ptr<LockScreenController> lock = std::make_unique<LockScreenController>(ops);

    void settle() { waitUntil([] { return false; }, std::chrono::milliseconds(10)); }

    void TearDown() override
    {
        ops->calls.finishAll();
    }
};

} // namespace

TEST(LockScreenTexts, DeleteConfirmation)
{
    struct Case {
        QString typed;
        bool accepted;
    };
    const std::vector<Case> cases = {
        { QStringLiteral("SİL"), true },
        { QStringLiteral("sil"), true },
        { QStringLiteral("Sil"), true },
        { QStringLiteral(" sil\n"), true },
        { QStringLiteral("SIL"), true }, // dotless capital I lower-cases to ı
        { QStringLiteral("sıl"), true },
        { QStringLiteral("\u00a0SiL\t"), true },
        { QStringLiteral("sill"), false },
        { QStringLiteral("s il"), false },
        { QString(), false },
        { QStringLiteral("   "), false },
        { QStringLiteral("delete"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(isDeleteConfirmation(c.typed), c.accepted);
    }
}

TEST(LockScreenTexts, BiometricButtonAndSubtitle)
{
    using platform::BiometryKind;
    EXPECT_EQ(biometricButtonText(BiometryKind::none), QStringLiteral("Biyometrik kilit ile aç"));
    EXPECT_EQ(biometricButtonSymbol(BiometryKind::none), QStringLiteral("lock-open"));
    EXPECT_EQ(biometricButtonText(BiometryKind::fingerprint), QStringLiteral("Parmak izi ile aç"));
    EXPECT_EQ(biometricButtonSymbol(BiometryKind::face), QStringLiteral("face-id"));
    EXPECT_EQ(lockScreenSubtitle(true, QStringLiteral("a@b.co")), QStringLiteral("a@b.co"));
    EXPECT_EQ(lockScreenSubtitle(false, QStringLiteral("a@b.co")), QStringLiteral("Hesapsız kasa · yalnızca bu cihaz"));
}

TEST_F(LockTest, OneUnlockAtATimeAndTheTypedTextIsKeptOnFailure)
{
    lock->unlock();
    EXPECT_TRUE(ops->calls.list.empty()); // empty field
    lock->setPassword(QStringLiteral("  "));
    lock->unlock();
    lock->unlock(); // the second Return sees busy
    ASSERT_EQ(ops->calls.count(QStringLiteral("unlock")), 1u);
    EXPECT_EQ(ops->calls.last()->arguments, QStringList { QStringLiteral("  ") });
    EXPECT_TRUE(lock->busy());
    EXPECT_EQ(lock->unlockLabel(), QStringLiteral("Açılıyor…"));

    ops->calls.last()->fail(
        std::make_exception_ptr(VaultKeys::UnlockException(VaultKeys::UnlockError::wrongPassword)));
    ASSERT_TRUE(waitUntil([&] { return !lock->busy(); }));
    EXPECT_EQ(lock->error(), QStringLiteral("Ana parola hatalı."));
    EXPECT_EQ(lock->password(), QStringLiteral("  "));

    // The next attempt clears the line first; a failure without a message
    // falls back to the same text.
    lock->unlock();
    EXPECT_FALSE(lock->error().has_value());
    ops->calls.last()->fail(std::make_exception_ptr(std::runtime_error("x")));
    ASSERT_TRUE(waitUntil([&] { return !lock->busy(); }));
    EXPECT_EQ(lock->error(), QStringLiteral("Ana parola hatalı."));

    lock->unlock();
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return !lock->busy(); }));
    EXPECT_TRUE(lock->password().isEmpty());
    EXPECT_FALSE(lock->error().has_value());
}

// A successful unlock overwrites the typed password for every holder of its
// text (the field's among them); a failed one keeps it for correcting.
TEST_F(LockTest, TheTypedPasswordIsOverwrittenOnceItsUnlockSucceeds)
{
    const QString secret = QStringLiteral("gizli-ana-parola");
    // Allocated, as a field's text is.
    const QString typed = QString::fromUtf8(secret.toUtf8());
    lock->setPassword(typed);
    lock->unlock();
    ops->calls.last()->fail(
        std::make_exception_ptr(VaultKeys::UnlockException(VaultKeys::UnlockError::wrongPassword)));
    ASSERT_TRUE(waitUntil([&] { return !lock->busy(); }));
    EXPECT_EQ(typed, secret);
    EXPECT_EQ(lock->password(), secret);

    lock->unlock();
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return !lock->busy(); }));
    EXPECT_TRUE(lock->password().isEmpty());
    EXPECT_EQ(typed, QString(secret.size(), QChar(u'\0')));
}

TEST_F(LockTest, AutomaticBiometricPrompt)
{
    struct Case {
        const char *name;
        bool enabled;
        bool lockMessage;
        bool foreground;
        std::size_t promptsAtOnce;
        bool pending;
    };
    const std::vector<Case> cases = {
        { "off", false, false, true, 0, false },
        { "lock message suppresses it", true, true, true, 0, false },
        { "in the foreground: at once", true, false, true, 1, false },
        { "in the background: waits", true, false, false, 0, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto localOps = std::make_shared<FakeLockOperations>();
        LockScreenController screen(localOps);
        QSignalSpy focus(&screen, &LockScreenController::focusPasswordRequested);
        screen.appeared(c.enabled, c.lockMessage, c.foreground);
        EXPECT_EQ(focus.size(), 1);
        EXPECT_EQ(localOps->calls.count(QStringLiteral("unlockWithBiometrics")), c.promptsAtOnce);
        EXPECT_EQ(AccessTestAccess::biometricPromptPending(screen), c.pending);
        // Returning to the foreground starts exactly one waiting prompt.
        screen.foregroundChanged(false);
        screen.foregroundChanged(true);
        screen.foregroundChanged(true);
        EXPECT_EQ(localOps->calls.count(QStringLiteral("unlockWithBiometrics")), c.promptsAtOnce + (c.pending ? 1 : 0));
        EXPECT_FALSE(AccessTestAccess::biometricPromptPending(screen));
        // The button still works when a lock message is shown.
        screen.unlockWithBiometrics();
        EXPECT_EQ(localOps->calls.count(QStringLiteral("unlockWithBiometrics")),
            c.promptsAtOnce + (c.pending ? 1 : 0) + 1);
        localOps->calls.finishAll();
    }
}

TEST_F(LockTest, BiometricFailures)
{
    QSignalSpy focus(lock.get(), &LockScreenController::focusPasswordRequested);
    lock->unlockWithBiometrics();
    EXPECT_FALSE(lock->busy());
    ops->calls.last()->fail(std::make_exception_ptr(platform::KeychainError::cancelled()));
    ASSERT_TRUE(waitUntil([&] { return focus.size() == 1; }));
    EXPECT_FALSE(lock->error().has_value());

    lock->unlockWithBiometrics();
    ops->calls.last()->fail(std::make_exception_ptr(platform::KeychainError::biometryUnavailable()));
    ASSERT_TRUE(waitUntil([&] { return lock->error().has_value(); }));
    EXPECT_EQ(lock->error(), QStringLiteral("Bu cihazda biyometrik doğrulama kullanılamıyor."));

    // An error without a message clears the line.
    lock->unlockWithBiometrics();
    ops->calls.last()->fail(std::make_exception_ptr(std::runtime_error("x")));
    ASSERT_TRUE(waitUntil([&] { return !lock->error().has_value(); }));
}

TEST_F(LockTest, WipeAsksForTheWordAndEndsTheSessionFirst)
{
    for (bool server : { false, true }) {
        SCOPED_TRACE(server ? "server client" : "device-only");
        auto localOps = std::make_shared<FakeLockOperations>();
        localOps->serverClient = server;
        LockScreenController screen(localOps);
        screen.openWipeConfirmation();
        localOps->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return screen.confirmReset(); }));
        EXPECT_EQ(screen.resetWarning(), QStringLiteral("Bu cihazdaki kasa silinir."));
        EXPECT_TRUE(screen.resetConfirmation().isEmpty());
        screen.setResetConfirmation(QStringLiteral("sill"));
        EXPECT_FALSE(screen.canConfirmWipe());
        screen.confirmWipe();
        EXPECT_TRUE(screen.confirmReset());
        // "Vazgeç" and the link again: the field is empty again.
        screen.cancelWipe();
        EXPECT_FALSE(screen.confirmReset());
        screen.openWipeConfirmation();
        localOps->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return screen.confirmReset(); }));
        EXPECT_TRUE(screen.resetConfirmation().isEmpty());

        screen.setResetConfirmation(QStringLiteral("SİL"));
        screen.confirmWipe();
        EXPECT_FALSE(screen.confirmReset());
        // Each step waits for the one before.
        for (int step = 0; step < (server ? 3 : 2); ++step) {
            ASSERT_TRUE(waitUntil([&] { return !localOps->calls.last()->finished(); }));
            localOps->calls.last()->succeed();
            settle();
        }
        QStringList expected { QStringLiteral("dataLossWarning"), QStringLiteral("dataLossWarning"),
            QStringLiteral("haltAttachments") };
        if (server)
            expected << QStringLiteral("logOut");
        expected << QStringLiteral("resetDevice");
        EXPECT_EQ(localOps->calls.names(), expected);
        EXPECT_FALSE(screen.error().has_value());

        // A device reset that fails is reported, not passed over.
        screen.openWipeConfirmation();
        localOps->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return screen.confirmReset(); }));
        screen.setResetConfirmation(QStringLiteral("SİL"));
        screen.confirmWipe();
        for (int step = 0; step < (server ? 3 : 2); ++step) {
            ASSERT_TRUE(waitUntil([&] { return !localOps->calls.last()->finished(); }));
            if (step + 1 < (server ? 3 : 2))
                localOps->calls.last()->succeed();
            else
                localOps->calls.last()->fail(std::make_exception_ptr(std::runtime_error("reset")));
            settle();
        }
        EXPECT_EQ(localOps->calls.names().last(), QStringLiteral("resetDevice"));
        ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::wiping(screen); }));
        EXPECT_EQ(screen.error(), QStringLiteral("Silinemedi."));
    }
}

TEST_F(LockTest, UnlockEndingAfterTheScreenIsGone)
{
    lock->setPassword(QStringLiteral("parola"));
    lock->unlock();
    auto call = ops->calls.last();
    lock.reset();
    call->fail(std::make_exception_ptr(VaultKeys::UnlockException(VaultKeys::UnlockError::wrongPassword)));
    settle();
    SUCCEED();
}
