/*
 * Checks the PIN rules, the JSON form of a PIN record, the comparison of hashes and the naming of
 * the gate's items in the keychain, at first by direct calls without a gate. The last test joins
 * the pieces: a record given as literal JSON goes into a store, a PasswordGate is built over it
 * and verifyPIN derives the hash at the full round count. The salt and hash literals there are the
 * same pair as in the decoding test, so the two must change together.
 */
#include "app/model/GateTestSupport.h"
#include "app/model/PINRules.h"
#include "support/AsyncTest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

using namespace pellum;
using namespace pellum::test;

namespace {

TEST(PINRules, ValidationTable)
{
    using Kind = PINError::Kind;
    struct Case {
        QString pin;
        std::optional<Kind> expected;
    };
    // No value means the PIN is accepted. A run needs equal steps of 1 or -1 throughout: 123456
    // steps by 1 five times, while 246802 starts with steps of 2 and passes. A wrap from 9 to 0 is
    // a step of -9, which breaks the run.
    const std::vector<Case> cases = {
        { QStringLiteral("135791"), std::nullopt },
        { QStringLiteral("789012"), std::nullopt }, // the run wraps from 9 to 0
        { QStringLiteral("210987"), std::nullopt },
        { QStringLiteral("112233"), std::nullopt },
        { QStringLiteral("246802"), std::nullopt },
        { QStringLiteral("123456"), Kind::sequential },
        { QStringLiteral("456789"), Kind::sequential },
        { QStringLiteral("654321"), Kind::sequential },
        { QStringLiteral("000000"), Kind::repeated },
        { QStringLiteral("999999"), Kind::repeated },
        { QStringLiteral("12345"), Kind::format },
        { QStringLiteral("1357913"), Kind::format },
        { QStringLiteral("13579a"), Kind::format },
        { QStringLiteral(" 135791"), Kind::format },
        { QStringLiteral("-13579"), Kind::format },
        { QStringLiteral(""), Kind::format },
        { QStringLiteral("１３５７９１"), Kind::format }, // full-width digits
        { QStringLiteral("١٣٥٧٩١"), Kind::format }, // Arabic-Indic digits
        { QStringLiteral("13579\u0661"), Kind::format },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        EXPECT_EQ(validatePIN(c.pin), c.expected);
    }
    EXPECT_EQ(PINError(Kind::mismatch).message(), QStringLiteral("PIN'ler eşleşmiyor."));
    // Letters, spaces and the full-width three are dropped, not converted; the last 3 in the text
    // is an ASCII digit, hence 1, 2, 3.
    EXPECT_EQ(pinDigits(QStringLiteral("1a2 ３3")), (std::vector<int> { 1, 2, 3 }));
    // One step fewer than there are digits: 3 - 1 = 2, then 2 - 3 = -1.
    EXPECT_EQ(pinDigitSteps({ 1, 3, 2 }), (std::vector<int> { 2, -1 }));
}

TEST(PINRecord, EncodingRoundTripsAndBoundsTheRoundCount)
{
    const PINRecord record = makePINRecord(QStringLiteral("135791"), 64);
    const auto decoded = PINRecord::decode(record.encode());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, record);
    EXPECT_TRUE(pinMatches(QStringLiteral("135791"), *decoded));
    EXPECT_FALSE(pinMatches(QStringLiteral("135792"), *decoded));

    const QByteArray salt = R"("salt":"MDEyMzQ1Njc4OWFiY2RlZg==")";
    const QByteArray hash = R"("hash":"S2MF7h/5JxmriNnO3nvNiEscWegJF0e35vKSdeEhSTg=")";
    struct Case {
        QByteArray json;
        bool decodes;
    };
    // Rounds from 1 to 10 000 000 decode, in any key order. 4294967296 is 2^32, which would become
    // 0 if it were cut to 32 bits before the range check. Fractions and numbers in quotes are
    // refused too, never rounded or converted.
    const std::vector<Case> cases = {
        { "{" + salt + "," + hash + R"(,"iterations":210000})", true },
        { "{" + hash + R"(,"iterations":1,)" + salt + "}", true },
        { "{" + salt + "," + hash + R"(,"iterations":10000000})", true },
        { "{" + salt + "," + hash + R"(,"iterations":10000001})", false },
        { "{" + salt + "," + hash + R"(,"iterations":0})", false },
        { "{" + salt + "," + hash + R"(,"iterations":-1})", false },
        { "{" + salt + "," + hash + R"(,"iterations":4294967296})", false },
        { "{" + salt + "," + hash + R"(,"iterations":1e300})", false },
        { "{" + salt + "," + hash + R"(,"iterations":2.5})", false },
        { "{" + salt + "," + hash + R"(,"iterations":"210000"})", false },
        { "{" + salt + R"(,"iterations":210000})", false },
        { "{" + salt + R"(,"hash":7,"iterations":210000})", false },
        { "{" + salt + R"(,"hash":"S2MF7h/5Jxmri","iterations":210000})", false }, // not strict base64
        { "[1,2]", false },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(PINRecord::decode(c.json).has_value(), c.decodes);
    }
    // The known answer above, as a record.
    const auto known = PINRecord::decode("{" + salt + "," + hash + R"(,"iterations":210000})");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->iterations, 210'000u);
}

TEST(PINRecord, ConstantTimeEqualityOfHashes)
{
    // b equals a, c differs in its last byte only, and d is a shorter run of the same bytes: a
    // comparison that stopped early or looked only at the common length would accept c or d.
    platform::Bytes a(32, 7), b(32, 7), c(32, 7), d(31, 7);
    c.back() = 8;
    EXPECT_TRUE(platform::constantTimeEqual(a, b));
    EXPECT_FALSE(platform::constantTimeEqual(a, c));
    EXPECT_FALSE(platform::constantTimeEqual(a, d));
}

TEST(GateRecordStore, ItemsAreNamedAfterTheKeyAndKeptOnThisDevice)
{
    platform::InMemorySecureStore inner;
    const GateRecordStore records(inner);
    records.write(std::nullopt, gatekeys::bioChanged); // deleting nothing is fine
    records.write(bytesOf("3"), gatekeys::pinAttempts);
    // The account is spelled out instead of built with account(), so a change of the naming
    // scheme, which would orphan items already stored, fails here.
    const auto item = inner.item(QStringLiteral("gate.pin.attempts"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->accessibility, platform::KeychainAccessibility::whenUnlockedThisDeviceOnly);
    EXPECT_EQ(records.read(gatekeys::pinAttempts), bytesOf("3"));
    records.write(std::nullopt, gatekeys::pinAttempts);
    EXPECT_FALSE(records.read(gatekeys::pinAttempts).has_value());
    inner.store(bytesOf("x"), QStringLiteral("gate.pin.record"), platform::KeychainAccessibility::whenUnlockedThisDeviceOnly);
    // The item exists, so a cancelled read that came back as an empty optional would pass for a
    // missing PIN. It has to arrive as an error.
    inner.setCopyStatus(platform::kKeychainUserCancelled);
    try {
        records.read(gatekeys::pinRecord);
        ADD_FAILURE() << "read succeeded";
    } catch (const platform::KeychainError &e) {
        EXPECT_EQ(e.kind(), platform::KeychainError::Kind::cancelled);
    }
}

// PBKDF2-HMAC-SHA256 of "135791" with the salt "0123456789abcdef" at
// 210 000 rounds gives 4b6305ee…214938 (the same from `openssl kdf` and from
// a plain HMAC loop written apart from this code). A record holding that hash
// opens with the PIN, and the check runs off the GUI thread: timers keep
// firing meanwhile.
TEST(PINRecord, KnownAnswerAtTheRealRoundCountWhileTheEventLoopRuns)
{
    ManualClock clock;
    FlakyStore store;
    FakeGateBiometrics biometrics;
    store.put(gatekeys::pinRecord,
        R"({"salt":"MDEyMzQ1Njc4OWFiY2RlZg==","hash":"S2MF7h/5JxmriNnO3nvNiEscWegJF0e35vKSdeEhSTg=",)"
        R"("iterations":210000})");
    PasswordGate gate(clock.function(), store, biometrics);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(awaitTask(gate.verifyPIN(QStringLiteral("135791"))), PINCheckResult::success());
    // The timer fires only when the event loop runs. A derivation on this thread would hold the
    // loop and leave ticks near 0; the elapsed time in the message tells that from a very fast
    // run.
    EXPECT_GE(ticks, 3) << elapsed.elapsed() << " ms";
    EXPECT_EQ(gate.requirement(), PasswordGate::Requirement::none());
}

} // namespace
