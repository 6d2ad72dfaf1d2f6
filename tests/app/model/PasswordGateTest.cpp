/*
 * Drives a PasswordGate through its states over a store, biometrics and a clock that the test
 * scripts. A test usually puts records in the store, builds the gate, acts on it, and then looks
 * at both the gate's answer and the raw records, since the two can differ after a failure. The
 * gate works from values it has loaded, so a change made in the store behind its back shows after
 * refresh(), or after verifyPIN, which refreshes first. Time stands still unless the test advances
 * the clock, which makes the 60-second grace window exact.
 */
#include "app/model/AppModelTestAccess.h"
#include "app/model/GateTestSupport.h"
#include "app/model/PINRules.h"
#include "app/model/UIState.h"
#include "support/AsyncTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace pellum;
using namespace pellum::test;
using Requirement = PasswordGate::Requirement;

namespace {

// The gate works with the members below, and its clock function holds a pointer to the
// ManualClock, so they must outlive it. A gate held by a local in the test body is gone before the
// fixture's members are.
class GateTest : public ::testing::Test {
protected:
    // Call this after the records are put in the store: the new gate shows them without a refresh.
    // Failures that should strike later are set after it.
    std::unique_ptr<PasswordGate> makeGate()
    {
        return std::make_unique<PasswordGate>(clock.function(), store, biometrics);
    }
    // The marker tells a missing record from an empty one or from "0", which are three different
    // states here.
    QByteArray attempts() const { return store.record(gatekeys::pinAttempts).value_or("<absent>"); }

    ManualClock clock;
    FlakyStore store;
    FakeGateBiometrics biometrics;
};

// ---- Requirement ------------------------------------------------------------

TEST_F(GateTest, RequirementFollowsThePrecedenceOfRecordsAndClock)
{
    // The rows fix the order in which the answers win: an unreadable store, then a lock-out or a
    // biometric change, then a missing PIN, then the grace window, and last the request to
    // authenticate, which says whether biometrics can be offered.
    struct Case {
        const char *name;
        bool pin = true;
        std::optional<QByteArray> attempts;
        bool changed = false;
        bool unreadable = false;
        std::optional<double> authenticatedAgo; // seconds; negative: in the future
        bool biometricsAvailable = false;
        Requirement expected;
    };
    // The grace window runs from 0 up to but not including 60 seconds: 59.9 is inside, 60.0 is
    // outside. A stamp in the future is outside as well, so setting the clock back does not
    // prolong the window.
    const std::vector<Case> cases = {
        { "no records", false, {}, false, false, {}, false, Requirement::setupPIN() },
        { "pin only", true, {}, false, false, {}, false, Requirement::authenticate(false) },
        { "pin with biometrics", true, {}, false, false, {}, true, Requirement::authenticate(true) },
        { "four failures", true, "4", false, false, {}, false, Requirement::authenticate(false) },
        { "five failures", true, "5", false, false, {}, false, Requirement::masterPassword() },
        { "lock-out before grace", true, "5", false, false, 1.0, false, Requirement::masterPassword() },
        { "lock-out before missing pin", false, "7", false, false, {}, false, Requirement::masterPassword() },
        { "biometric change", true, {}, true, false, 1.0, true, Requirement::masterPassword() },
        { "unreadable beats change", true, {}, true, true, {}, false, Requirement::unavailable() },
        { "59.9 s ago", true, {}, false, false, 59.9, true, Requirement::none() },
        { "60.0 s ago", true, {}, false, false, 60.0, false, Requirement::authenticate(false) },
        { "just now", true, {}, false, false, 0.0, false, Requirement::none() },
        { "stamped in the future", true, {}, false, false, -1.0, false, Requirement::authenticate(false) },
        { "grace without pin", false, {}, false, false, 1.0, false, Requirement::setupPIN() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A store for each row, not the fixture's, or the records of one row would reach the next.
        FlakyStore records;
        if (c.pin)
            records.putPIN(QStringLiteral("135791"));
        if (c.attempts)
            records.put(gatekeys::pinAttempts, *c.attempts);
        if (c.changed)
            records.put(gatekeys::bioChanged, QByteArray(1, '\x01'));
        FakeGateBiometrics bio;
        bio.available = c.biometricsAvailable;
        ManualClock time;
        PasswordGate gate(time.function(), records, bio);
        // The stamp is taken at the current time and the clock moved afterwards; advancing by -1.0
        // puts the clock a second before the stamp.
        if (c.authenticatedAgo) {
            AppModelTestAccess::markAuthenticated(gate);
            time.advance(*c.authenticatedAgo);
        }
        // The reads start to fail after the gate has loaded the PIN, so it takes a refresh for the
        // gate to notice.
        if (c.unreadable) {
            records.failReads(gatekeys::pinRecord);
            gate.refresh();
        }
        EXPECT_EQ(gate.requirement(), c.expected);
    }
}

TEST_F(GateTest, AttemptCountDecodesOnlyUnsignedDecimalText)
{
    struct Case {
        QByteArray stored;
        qint64 expected;
    };
    // Text that is not a decimal count reads as 5, the lock-out limit, so a damaged record never
    // hands out fresh attempts. A plus sign and leading zeros are accepted. 9223372036854775807 is
    // the largest qint64; one more overflows and also gives 5.
    const std::vector<Case> cases = {
        { "0", 0 },
        { "3", 3 },
        { "+3", 3 },
        { "0005", 5 },
        { "9223372036854775807", 9223372036854775807LL },
        { "9223372036854775808", 5 },
        { "-1", 5 },
        { "-5", 5 },
        { "", 5 },
        { "+", 5 },
        { "abc", 5 },
        { "3a", 5 },
        { " 3", 5 },
        { "3\n", 5 },
        { "\xff\xfe", 5 },
        { "\xd9\xa3", 5 }, // ARABIC-INDIC DIGIT THREE
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(PasswordGate::decodeFailedAttempts(bytesOf(c.stored)), c.expected);
        FlakyStore records;
        records.putPIN(QStringLiteral("135791"));
        records.put(gatekeys::pinAttempts, c.stored);
        PasswordGate gate(clock.function(), records, biometrics);
        EXPECT_EQ(gate.failedAttempts(), c.expected);
        // Compares two truth values: the master password is asked for exactly when the count is 5
        // or more, so 3 must not lead there and the largest count must.
        EXPECT_EQ(gate.requirement() == Requirement::masterPassword(), c.expected >= 5);
    }
    // A missing record means no failures, unlike the empty record in the table, which counts as 5.
    auto gate = makeGate();
    EXPECT_EQ(gate->failedAttempts(), 0); // no record at all
}

// ---- PIN checks -------------------------------------------------------------

TEST_F(GateTest, FiveWrongPINsCountDownAndThenLockOut)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    for (int remaining : { 4, 3, 2, 1 }) {
        // The attempt is counted first and the remainder is taken from 5, so the first wrong PIN
        // leaves 5 - 1 = 4 and the fourth leaves 1.
        EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("000001"))), PINCheckResult::wrong(remaining));
        // Biometrics are still offered after a wrong PIN, as the fake is available by default.
        EXPECT_EQ(gate->requirement(), Requirement::authenticate(true));
    }
    // The fifth failure would leave 0, and is reported as the lock-out instead of as a wrong PIN.
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("000001"))), PINCheckResult::lockedOut());
    EXPECT_EQ(attempts(), "5");
    EXPECT_EQ(gate->requirement(), Requirement::masterPassword());
    // Locked out: even the right PIN is refused and nothing more is counted.
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("135791"))), PINCheckResult::lockedOut());
    EXPECT_EQ(attempts(), "5");
    // The refused check must not open the grace window, even though its PIN was the right one.
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
}

TEST_F(GateTest, RightPINAfterThreeWrongSucceedsAndClearsTheCount)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    for (int i = 0; i < 3; ++i)
        awaitTask(gate->verifyPIN(QStringLiteral("246802")));
    EXPECT_EQ(attempts(), "3");
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("135791"))), PINCheckResult::success());
    // Success writes a zero over the count and keeps the record.
    EXPECT_EQ(attempts(), "0");
    EXPECT_EQ(gate->failedAttempts(), 0);
    EXPECT_EQ(gate->requirement(), Requirement::none());
    // Exactly 60 seconds is already outside the window, so no further margin is needed.
    clock.advance(60);
    EXPECT_EQ(gate->requirement(), Requirement::authenticate(true));
}

TEST_F(GateTest, AttemptIsStoredBeforeTheComparisonSoQuickEntriesBothCount)
{
    // 20 000 rounds make the comparison long enough that the second entry normally arrives while
    // the first is still being derived.
    store.putPIN(QStringLiteral("135791"), 20'000);
    auto gate = makeGate();
    // A QCoro task starts at once and runs to its first suspension, so the count is in the store
    // by the time verifyPIN returns. Were it written after the comparison, entries made in quick
    // succession could all start from the same count.
    QCoro::Task<PINCheckResult> first = gate->verifyPIN(QStringLiteral("111112"));
    EXPECT_EQ(attempts(), "1"); // written before the comparison has run
    QCoro::Task<PINCheckResult> second = gate->verifyPIN(QStringLiteral("111113"));
    EXPECT_EQ(attempts(), "2");
    const PINCheckResult a = awaitTask(std::move(first));
    const PINCheckResult b = awaitTask(std::move(second));
    EXPECT_EQ(a.kind, PINCheckResult::Kind::wrong);
    EXPECT_EQ(b.kind, PINCheckResult::Kind::wrong);
    // Each reads the count as it is when it resumes: the first sees 2 unless
    // its comparison was over before the second entry came in.
    EXPECT_TRUE(a.remaining == 3 || a.remaining == 4) << a.remaining;
    // Both attempts are stored before the second comparison starts, so its answer is 5 - 2 = 3
    // whatever the timing.
    EXPECT_EQ(b.remaining, 3);
    EXPECT_EQ(gate->failedAttempts(), 2);
}

TEST_F(GateTest, FailedAttemptWriteLocksOutWithoutComparing)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    // Only writes of the count fail; reads still work, so the check gets as far as storing the
    // attempt.
    store.storeFailures[GateRecordStore::account(gatekeys::pinAttempts)] = platform::kKeychainFailure;
    const qint64 tickBefore = AppModelTestAccess::tick(gate);
    // The PIN is the right one, so this answer shows that an attempt which cannot be recorded is
    // not compared at all. Otherwise a failing store would allow unlimited guesses.
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("135791"))), PINCheckResult::lockedOut());
    EXPECT_TRUE(gate->storeUnavailable());
    // The count in memory stays at what the store holds. The gate is closed by the store problem,
    // not by a count of 5, and so asks for no master password.
    EXPECT_EQ(gate->failedAttempts(), 0);
    EXPECT_EQ(AppModelTestAccess::tick(gate), tickBefore + 2); // the refresh and the failed write
    EXPECT_EQ(gate->requirement(), Requirement::unavailable());
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
}

TEST_F(GateTest, MissingRecordLocksOutWithoutCounting)
{
    // A count without a PIN record: there is nothing to compare with, so the check spends no
    // attempt.
    store.put(gatekeys::pinAttempts, "2");
    auto gate = makeGate();
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("135791"))), PINCheckResult::lockedOut());
    EXPECT_EQ(attempts(), "2");
    // The count of 2 is below the limit, so the missing PIN decides; with 5 the master password
    // would come first.
    EXPECT_EQ(gate->requirement(), Requirement::setupPIN());
}

// A record that no PIN can match must not leave the gate answering
// "authenticate" for ever: it counts as the lock-out, so the master password
// removes it and a new PIN is set up.
TEST_F(GateTest, UndecodableRecordLeadsThroughTheMasterPasswordToANewPIN)
{
    // Text that is no JSON, a record without a round count, one with 0 rounds and one above the
    // limit of 10 000 000.
    const std::vector<QByteArray> broken = {
        "not json",
        R"({"salt":"AAAAAAAAAAAAAAAAAAAAAA==","hash":"AAAA"})",
        R"({"salt":"AAAAAAAAAAAAAAAAAAAAAA==","hash":"AAAA","iterations":0})",
        R"({"salt":"AAAAAAAAAAAAAAAAAAAAAA==","hash":"AAAA","iterations":4000000000})",
    };
    for (const QByteArray &record : broken) {
        SCOPED_TRACE(record.toStdString());
        FlakyStore records;
        records.put(gatekeys::pinRecord, record);
        PasswordGate gate(clock.function(), records, biometrics);
        // Loading notes only that a record exists. That it cannot be decoded comes out in
        // verifyPIN.
        EXPECT_EQ(gate.requirement(), Requirement::authenticate(true));
        EXPECT_EQ(awaitTask(gate.verifyPIN(QStringLiteral("135791"))), PINCheckResult::lockedOut());
        // The lock-out is written to the store in one step, from no count to 5, so a gate built
        // later over the same store finds it as well.
        EXPECT_EQ(records.record(gatekeys::pinAttempts), QByteArray("5"));
        EXPECT_EQ(gate.requirement(), Requirement::masterPassword());
        gate.masterPasswordVerified();
        EXPECT_FALSE(records.record(gatekeys::pinRecord).has_value());
        EXPECT_EQ(gate.requirement(), Requirement::setupPIN());
    }
}

TEST_F(GateTest, RecordReadErrorDuringTheCheckMakesTheGateUnavailable)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    // The check's own refresh reads the record fine; its second read fails.
    const QString account = GateRecordStore::account(gatekeys::pinRecord);
    // Reads are numbered per account and the gate has already made some, so the failure is placed
    // relative to the count so far: +1 is the refresh inside verifyPIN, +2 the read of the record
    // to compare with.
    const int readsSoFar = store.reads[account];
    store.copyStatus = [account, readsSoFar](const QString &a, int n) {
        return a == account && n == readsSoFar + 2 ? platform::kKeychainFailure : platform::kKeychainSuccess;
    };
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("135791"))), PINCheckResult::lockedOut());
    EXPECT_TRUE(gate->storeUnavailable());
    // The record is read before the attempt is counted, so a read failure costs the user nothing.
    EXPECT_EQ(attempts(), "<absent>");
    // The answer said locked out, but nothing of the kind was stored: once reads work again, a
    // refresh brings back the normal request.
    store.copyStatus = nullptr;
    gate->refresh();
    EXPECT_EQ(gate->requirement(), Requirement::authenticate(true));
}

// ---- Setting a PIN ----------------------------------------------------------

TEST_F(GateTest, SetPINRefusesRuleBreakersAndWritesNothing)
{
    auto gate = makeGate();
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("12345"), QStringLiteral("PIN 6 rakamdan oluşmalı.") },
        { QStringLiteral("12a456"), QStringLiteral("PIN 6 rakamdan oluşmalı.") },
        { QStringLiteral("777777"), QStringLiteral("Aynı rakamın tekrarı (ör. 000000) kullanılamaz.") },
        { QStringLiteral("123456"), QStringLiteral("Ardışık diziler (ör. 123456, 654321) kullanılamaz.") },
        { QStringLiteral("654321"), QStringLiteral("Ardışık diziler (ör. 123456, 654321) kullanılamaz.") },
    };
    for (const auto &[pin, text] : cases) {
        SCOPED_TRACE(pin.toStdString());
        try {
            // The rule is checked inside the coroutine, and the error reaches the caller when the
            // task is awaited.
            awaitTask(gate->setPIN(pin));
            ADD_FAILURE() << "accepted";
        } catch (const PINError &e) {
            EXPECT_EQ(e.message(), text);
        }
    }
    // The rules come before the first write, so not even a count or an enrolment state is left
    // behind.
    EXPECT_EQ(store.inner.count(), 0u);
    EXPECT_FALSE(AppModelTestAccess::hasPIN(gate));
}

TEST_F(GateTest, SetPINStoresTheRecordAndCountsAsASuccess)
{
    store.put(gatekeys::pinAttempts, "3");
    store.put(gatekeys::bioChanged, QByteArray(1, '\x01'));
    // Without biometrics there is no enrolment state to record, and setPIN stores the text "yok"
    // in its place. If a real state turns up later it differs from that text and counts as a
    // change.
    biometrics.available = false;
    auto gate = makeGate();
    awaitTask(gate->setPIN(QStringLiteral("135791")));
    // A missing record becomes empty bytes, which do not decode, so the assertion below stops the
    // test before anything is dereferenced.
    const auto record = PINRecord::decode(store.record(gatekeys::pinRecord).value_or(QByteArray()));
    ASSERT_TRUE(record.has_value());
    // The round count setPIN uses by default. The hash below has the 32 bytes of a SHA-256 output.
    EXPECT_EQ(record->iterations, 210'000u);
    EXPECT_EQ(record->salt.size(), 16u);
    EXPECT_EQ(record->hash.size(), 32u);
    EXPECT_EQ(attempts(), "0");
    EXPECT_EQ(store.record(gatekeys::bioDomainState), QByteArray("yok"));
    EXPECT_TRUE(AppModelTestAccess::hasPIN(gate));
    EXPECT_TRUE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
    // The biometric-change marker is not the PIN's business.
    EXPECT_TRUE(AppModelTestAccess::biometryChanged(gate));
    EXPECT_TRUE(store.record(gatekeys::bioChanged).has_value());
}

// The keyring writes its file for every record, seconds on a busy disk: a
// new PIN's records are written off the GUI thread, which goes on meanwhile.
TEST_F(GateTest, SetPINWritesTheKeyringOffTheGUIThread)
{
    auto gate = makeGate();
    // Atomic because the hook sets them on the writing thread while the test reads them on its
    // own.
    std::atomic<bool> onGUIThread { false };
    std::atomic<int> held { 0 };
    std::atomic<bool> release { false };
    // The hook refers to locals of this test, while the store belongs to the fixture and lives
    // longer. It is therefore removed once the task has ended.
    store.whileStoring = [&] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            onGUIThread = true;
        ++held;
        // At most a few seconds: a write on the GUI thread ends by itself.
        for (int waited = 0; !release && waited < 3000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    QCoro::Task<void> setting = gate->setPIN(QStringLiteral("135791"));
    // Waits until the first write is inside the hook; from here to the release the PIN is only
    // partly stored.
    ASSERT_TRUE(waitUntil([&] { return held.load() > 0; }));
    // The gate reports a PIN only after the writes are done, so nobody sees one that could still
    // fail to be stored.
    EXPECT_FALSE(AppModelTestAccess::hasPIN(gate));
    // The flag stays set, so the writes that follow pass through the hook without waiting.
    release = true;
    awaitTask(std::move(setting));
    store.whileStoring = nullptr;
    EXPECT_FALSE(onGUIThread.load());
    EXPECT_EQ(held.load(), 3); // the record, the count, the enrolment state
    EXPECT_TRUE(AppModelTestAccess::hasPIN(gate));
    EXPECT_EQ(attempts(), "0");
    EXPECT_TRUE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
}

TEST_F(GateTest, SetPINStoreFailureIsThrownAndLeavesNoPIN)
{
    auto gate = makeGate();
    store.failAllStores = true;
    // The caller gets the error itself. Unlike a failed write of the attempt count, it does not
    // make the gate unavailable: the requirement below is still to set up a PIN.
    EXPECT_THROW(awaitTask(gate->setPIN(QStringLiteral("135791"))), platform::KeychainError);
    EXPECT_FALSE(AppModelTestAccess::hasPIN(gate));
    EXPECT_EQ(gate->requirement(), Requirement::setupPIN());
}

// ---- Biometrics -------------------------------------------------------------

TEST_F(GateTest, BiometricOutcomesMapToTheGateAnswers)
{
    using Kind = BiometricCheckResult::Kind;
    const auto stateA = bytesOf("enrolment-A");
    const auto stateB = bytesOf("enrolment-B");
    struct Case {
        const char *name;
        BiometricCheckResult result;
        std::optional<platform::SecretBytes> stored;
        BiometricGateOutcome expected;
        bool authenticated;
    };
    // On success the state that comes with the answer decides. No state, or none stored, is
    // accepted; the same state is accepted; a different one means the enrolment has changed, and
    // the success does not open the gate.
    const std::vector<Case> cases = {
        { "unavailable", BiometricCheckResult::of(Kind::unavailable), {}, BiometricGateOutcome::usePIN, false },
        { "fallback", BiometricCheckResult::of(Kind::fallback), {}, BiometricGateOutcome::usePIN, false },
        { "failed", BiometricCheckResult::of(Kind::failed), {}, BiometricGateOutcome::usePIN, false },
        { "cancelled", BiometricCheckResult::of(Kind::cancelled), {}, BiometricGateOutcome::cancelled, false },
        { "success without state", BiometricCheckResult::success(), stateA, BiometricGateOutcome::success, true },
        { "success, none stored", BiometricCheckResult::success(stateA), {}, BiometricGateOutcome::success, true },
        { "success, same stored", BiometricCheckResult::success(stateA), stateA, BiometricGateOutcome::success,
            true },
        { "success, other stored", BiometricCheckResult::success(stateB), stateA,
            BiometricGateOutcome::needsMasterPassword, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlakyStore records;
        records.putPIN(QStringLiteral("135791"));
        if (c.stored)
            records.put(gatekeys::bioDomainState,
                QByteArray(reinterpret_cast<const char *>(c.stored->data()), qsizetype(c.stored->size())));
        FakeGateBiometrics bio; // no current state: the pre-prompt check passes
        bio.next = c.result;
        PasswordGate gate(clock.function(), records, bio);
        EXPECT_EQ(awaitTask(gate.authenticateWithBiometrics(QStringLiteral("neden"))), c.expected);
        EXPECT_EQ(bio.lastReason, QStringLiteral("neden"));
        EXPECT_EQ(AppModelTestAccess::lastAuthenticatedAt(gate).has_value(), c.authenticated);
        // The marker is written in the one case that leads to the master password; a failed or
        // cancelled prompt leaves none.
        const bool changed = c.expected == BiometricGateOutcome::needsMasterPassword;
        EXPECT_EQ(records.record(gatekeys::bioChanged).has_value(), changed);
        // The state is A in both such rows: recorded for the first time where none was stored,
        // unchanged where it was already there.
        if (c.authenticated && c.result.domainState) {
            EXPECT_EQ(records.record(gatekeys::bioDomainState), QByteArray("enrolment-A"));
        }
    }
}

TEST_F(GateTest, BiometricPromptIsNotShownWhileTheMasterPasswordIsNeeded)
{
    store.putPIN(QStringLiteral("135791"));
    // Five failures, the lock-out. Biometrics must not be a way around it, so the requirement is
    // checked before a prompt is shown.
    store.put(gatekeys::pinAttempts, "5");
    auto gate = makeGate();
    EXPECT_EQ(awaitTask(gate->authenticateWithBiometrics(QStringLiteral("r"))),
        BiometricGateOutcome::needsMasterPassword);
    EXPECT_EQ(biometrics.prompts, 0);
}

TEST_F(GateTest, BiometricSuccessWithAnUnreadableStateRecordCancels)
{
    store.putPIN(QStringLiteral("135791"));
    store.put(gatekeys::bioDomainState, "enrolment-A");
    auto gate = makeGate();
    // Set after the gate is built, so the failure strikes when the check looks up the recorded
    // state.
    store.failReads(gatekeys::bioDomainState);
    // This state equals the stored one and would normally succeed. As the stored one cannot be
    // read, a change cannot be ruled out and the success is not accepted.
    biometrics.next = BiometricCheckResult::success(bytesOf("enrolment-A"));
    EXPECT_EQ(awaitTask(gate->authenticateWithBiometrics(QStringLiteral("r"))), BiometricGateOutcome::cancelled);
    EXPECT_TRUE(gate->storeUnavailable());
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
}

TEST_F(GateTest, EnrolmentChangeIsNoticedAgainstTheRecordedState)
{
    struct Case {
        const char *name;
        bool pin;
        std::optional<QByteArray> stored;
        std::optional<QByteArray> current;
        bool available;
        bool expected;
    };
    // A change needs a PIN, available biometrics and a current state that differs from the record;
    // a missing record differs too. Without a current state, or with biometrics unavailable,
    // nothing can be compared and no change is reported, even for A against B.
    const std::vector<Case> cases = {
        { "same state", true, "A", "A", true, false },
        { "other state", true, "A", "B", true, true },
        { "PIN set without a state", true, "yok", "A", true, true },
        { "nothing recorded with a PIN", true, {}, "A", true, true },
        { "nothing recorded, no PIN", false, {}, "A", true, false },
        { "platform gives no state", true, "A", {}, true, false },
        { "biometrics unavailable", true, "A", "B", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlakyStore records;
        if (c.pin)
            records.putPIN(QStringLiteral("135791"));
        if (c.stored)
            records.put(gatekeys::bioDomainState, *c.stored);
        FakeGateBiometrics bio;
        bio.available = c.available;
        if (c.current)
            bio.state = bytesOf(*c.current);
        PasswordGate gate(clock.function(), records, bio);
        EXPECT_EQ(gate.checkBiometryChange(), c.expected);
        // The finding is stored as well as returned, so the master password is still required by a
        // gate built later over the same records.
        EXPECT_EQ(records.record(gatekeys::bioChanged).has_value(), c.expected);
        if (c.expected) {
            EXPECT_EQ(gate.requirement(), Requirement::masterPassword());
        }
    }
}

// ---- Master password, reset, observation -------------------------------------

TEST_F(GateTest, MasterPasswordAfterLockOutDeletesThePIN)
{
    store.putPIN(QStringLiteral("135791"));
    store.put(gatekeys::pinAttempts, "5");
    auto gate = makeGate();
    gate->masterPasswordVerified();
    EXPECT_FALSE(AppModelTestAccess::hasPIN(gate));
    EXPECT_FALSE(store.record(gatekeys::pinRecord).has_value());
    EXPECT_EQ(attempts(), "0");
    // After a lock-out the master password does not open the grace window: the old PIN is gone and
    // a new one has to be set first.
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
    EXPECT_EQ(gate->requirement(), Requirement::setupPIN());
}

TEST_F(GateTest, MasterPasswordAfterBiometricChangeKeepsThePINAndOpens)
{
    store.putPIN(QStringLiteral("135791"));
    store.put(gatekeys::bioDomainState, "A");
    biometrics.state = bytesOf("B");
    auto gate = makeGate();
    // The recorded A differs from the current B, which sets the marker that the master password
    // has to clear.
    EXPECT_TRUE(gate->checkBiometryChange());
    gate->masterPasswordVerified();
    EXPECT_TRUE(AppModelTestAccess::hasPIN(gate));
    EXPECT_FALSE(AppModelTestAccess::biometryChanged(gate));
    EXPECT_FALSE(store.record(gatekeys::bioChanged).has_value());
    // The current state becomes the recorded one. If A stayed, the next check would report the
    // same change again.
    EXPECT_EQ(store.record(gatekeys::bioDomainState), QByteArray("B"));
    // Here the master password counts as an authentication and opens the grace window, since the
    // PIN was kept.
    EXPECT_EQ(gate->requirement(), Requirement::none());
}

TEST_F(GateTest, ResetClearsEverythingButTheTick)
{
    store.putPIN(QStringLiteral("135791"));
    store.put(gatekeys::pinAttempts, "5");
    store.put(gatekeys::bioDomainState, "A");
    store.put(gatekeys::bioChanged, QByteArray(1, '\x01'));
    auto gate = makeGate();
    // Gives reset something to clear in memory too, besides the four records.
    AppModelTestAccess::markAuthenticated(gate);
    const qint64 tick = AppModelTestAccess::tick(gate);
    gate->reset();
    EXPECT_EQ(AppModelTestAccess::tick(gate), tick);
    // The records are deleted, not set to zero: a count of "0" left behind would show here.
    EXPECT_EQ(store.inner.count(), 0u);
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(gate).has_value());
    EXPECT_EQ(gate->failedAttempts(), 0);
    EXPECT_EQ(gate->requirement(), Requirement::setupPIN());
}

TEST_F(GateTest, RefreshAlwaysTicksAndNotifiesOnlyRealChanges)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    QSignalSpy pinSpy(gate.get(), &PasswordGate::hasPINChanged);
    QSignalSpy unavailableSpy(gate.get(), &PasswordGate::storeUnavailableChanged);
    QSignalSpy changedSpy(gate.get(), &PasswordGate::changed);
    const qint64 tick = AppModelTestAccess::tick(gate);
    gate->refresh();
    EXPECT_EQ(AppModelTestAccess::tick(gate), tick + 1);
    EXPECT_EQ(pinSpy.count(), 0);
    // The general signal comes with this refresh although no value differs, while hasPINChanged
    // stays silent.
    EXPECT_EQ(changedSpy.count(), 1);
    // Only the count becomes unreadable; the PIN record could still be read.
    store.failReads(gatekeys::pinAttempts);
    gate->refresh();
    EXPECT_EQ(AppModelTestAccess::tick(gate), tick + 2);
    EXPECT_TRUE(gate->storeUnavailable());
    EXPECT_TRUE(AppModelTestAccess::hasPIN(gate)); // the other fields keep their values
    EXPECT_EQ(unavailableSpy.count(), 1);
    gate->refresh();
    // The same error again is no change, so there is no second signal.
    EXPECT_EQ(unavailableSpy.count(), 1);
    store.copyStatus = nullptr;
    gate->refresh();
    EXPECT_FALSE(gate->storeUnavailable());
    // One signal when the failure began and one when it ended.
    EXPECT_EQ(unavailableSpy.count(), 2);
}

// The gate keeps the keyring's error as its problem; another error is a
// change, the same one again is none.
TEST_F(GateTest, TheStoreProblemIsTheLastError)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    EXPECT_FALSE(gate->storeProblem());
    QSignalSpy unavailableSpy(gate.get(), &PasswordGate::storeUnavailableChanged);
    store.failReads(gatekeys::pinRecord, platform::kKeychainNotAvailable);
    gate->refresh();
    EXPECT_EQ(gate->storeProblem(), platform::KeychainError::status(platform::kKeychainNotAvailable));
    gate->refresh();
    EXPECT_EQ(unavailableSpy.count(), 1);
    store.failReads(gatekeys::pinRecord, platform::kKeychainUserCancelled);
    gate->refresh();
    EXPECT_EQ(gate->storeProblem(), platform::KeychainError::cancelled());
    // The gate was unavailable before and after, yet there is a second signal: it follows the
    // error that is kept, not merely whether there is one.
    EXPECT_EQ(unavailableSpy.count(), 2);
    EXPECT_EQ(gate->requirement(), Requirement::unavailable());

    // A failed write of the attempt count is a problem too.
    store.copyStatus = nullptr;
    store.storeFailures[GateRecordStore::account(gatekeys::pinAttempts)] = platform::kKeychainInteractionNotAllowed;
    // verifyPIN refreshes first, which clears the read error now that reads work, and then fails
    // to write the count. The problem kept is therefore the one from the write.
    EXPECT_EQ(awaitTask(gate->verifyPIN(QStringLiteral("000000"))), PINCheckResult::lockedOut());
    EXPECT_EQ(gate->storeProblem(), platform::KeychainError::status(platform::kKeychainInteractionNotAllowed));
}

TEST_F(GateTest, RequestAuthenticationEndsTheGraceWindowAndPlacesARequest)
{
    store.putPIN(QStringLiteral("135791"));
    auto gate = makeGate();
    AppModelTestAccess::markAuthenticated(gate);
    ASSERT_EQ(gate->requirement(), Requirement::none());
    UIState ui;
    int runs = 0;
    // The action is handed over with the request and not run here; the counter would show it if it
    // were.
    gate->requestAuthentication(QStringLiteral("Parolaları dışa aktarmak için doğrula."), [&runs] { ++runs; }, ui);
    // The clock has not moved since the stamp, so the request itself has ended the window.
    EXPECT_EQ(gate->requirement(), Requirement::authenticate(true));
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QStringLiteral("Parolaları dışa aktarmak için doğrula."));
    const QUuid first = ui.gateRequest()->id;
    gate->requestAuthentication(QStringLiteral("Kopyalamak için doğrula."), [] { }, ui);
    // The second request takes the place of the first under an id of its own, so the two can be
    // told apart.
    EXPECT_NE(ui.gateRequest()->id, first);
    EXPECT_EQ(runs, 0);
}

} // namespace
