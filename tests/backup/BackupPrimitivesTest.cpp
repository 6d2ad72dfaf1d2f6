/*
 * Checks the small parts that backup jobs are built from: error texts, the stop flag, the wipeable
 * key copy, progress values with their throttle, and the wiping of byte buffers. No job is run.
 * BackupTestAccess reaches state that callers cannot see, such as the stop's reason and the raw
 * key storage. The stop and the key copy share one convention: once stopped by a lock or zeroed,
 * they fail with the locked error.
 */
#include "BackupTestSupport.h"

#include "backup/BackupError.h"
#include "backup/BackupPrimitives.h"
#include "backup/BackupTestAccess.h"
#include "sync/CancellationError.h"
#include "vault/VaultFileSystem.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

TEST(BackupErrorTexts, EveryCaseButCancelledHasItsText)
{
    // The texts are UTF-8 literals and are decoded as such, since a Latin-1 conversion would
    // garble the Turkish letters. Cancelling is left out of the table because it has no text, so
    // callers must cope with an empty result.
    const struct {
        BackupError error;
        const char *text;
    } cases[] = {
        { BackupError::wrongPasswordOrCorrupt, "Yedek parolası yanlış ya da dosya bozuk." },
        { BackupError::corrupt, "Yedek dosyası bozuk ya da eksik. Hiçbir şey eklenmedi." },
        { BackupError::newerVersion, "Bu yedek daha yeni bir sürümle alınmış. Uygulamayı güncelle." },
        { BackupError::wrongMaster, "Ana parola yanlış." },
        { BackupError::sameAsMaster, "Yedek parolası ana paroladan farklı olmalı." },
        { BackupError::tooShort, "Yedek parolası en az 10 karakter olmalı." },
        { BackupError::mismatch, "Yedek parolaları eşleşmiyor." },
        { BackupError::nothingToBackUp, "Yedeklenecek bir şey yok." },
        { BackupError::locked, "Kasa kilitlendiği için yedek alınamadı." },
        { BackupError::writeFailed, "Dosya kaydedilemedi." },
        { BackupError::restoreFailed, "Geri yükleme tamamlanamadı. Hiçbir şey eklenmedi." },
        { BackupError::openFailed, "Yedek dosyası açılamadı." },
    };
    for (const auto &c : cases)
        EXPECT_EQ(backupErrorText(c.error), QString::fromUtf8(c.text));
    EXPECT_EQ(backupErrorText(BackupError::cancelled), std::nullopt);
}

// The second request neither replaces the reason nor runs the handlers again: after locked and
// then cancelled, the reason is still locked and the counter stays at 1. Handlers run in the order
// they were registered.
TEST(BackupStop, FirstReasonWinsAndHandlersRunOnce)
{
    BackupStop stop;
    int runs = 0;
    std::vector<int> order;
    BackupTestAccess::onStop(stop, [&] {
        ++runs;
        order.push_back(1);
        // A handler may consult the flag: the lock is not held.
        EXPECT_EQ(BackupTestAccess::reason(stop), BackupStop::Reason::locked);
    });
    BackupTestAccess::onStop(stop, [&] { order.push_back(2); });
    EXPECT_NO_THROW(stop.check());
    stop.request(BackupStop::Reason::locked);
    stop.request(BackupStop::Reason::cancelled);
    EXPECT_EQ(BackupTestAccess::reason(stop), BackupStop::Reason::locked);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(backupErrorOf([&] { stop.check(); }), BackupError::locked);

    // Registered after the flag tripped: runs at once.
    bool late = false;
    // Without this, a stop arriving just before a registration would be missed and the work behind
    // that handler would carry on.
    BackupTestAccess::onStop(stop, [&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(BackupStop, MapErrorTurnsAStoppedJobsFailureIntoTheStop)
{
    // Each case gets a fresh stop, tripped only when a reason is given.
    const auto mapped = [](std::optional<BackupStop::Reason> reason, std::exception_ptr error) {
        BackupStop stop;
        if (reason)
            stop.request(*reason);
        return stop.mapError(std::move(error));
    };
    const auto writeError = std::make_exception_ptr(FileSystemError("write", 28));
    const auto cancellation = std::make_exception_ptr(CancellationError());

    // A cancellation with no stop requested still becomes the backup's own cancelled error. In the
    // next two cases the stop's reason replaces the write error, which may be a mere consequence
    // of stopping.
    EXPECT_EQ(backupErrorOf([&] { std::rethrow_exception(mapped(std::nullopt, cancellation)); }),
        BackupError::cancelled);
    EXPECT_EQ(backupErrorOf([&] { std::rethrow_exception(mapped(BackupStop::Reason::locked, writeError)); }),
        BackupError::locked);
    EXPECT_EQ(backupErrorOf([&] { std::rethrow_exception(mapped(BackupStop::Reason::cancelled, writeError)); }),
        BackupError::cancelled);
    // Exception pointers are equal when they refer to the same exception object, so an unrelated
    // failure has to come back untouched, not wrapped or copied.
    EXPECT_EQ(mapped(std::nullopt, writeError), writeError);
}

TEST(BackupKeyCopy, ZeroedCopyIsLockedAndHoldsOnlyZeros)
{
    const SymmetricKey key = fixedKey();
    BackupKeyCopy copy(key);
    EXPECT_EQ(copy.key(), key);
    // Checked before wiping, so that the later all-zero result is known to come from zero().
    EXPECT_FALSE(BackupTestAccess::storageIsAllZero(copy));
    copy.zero();
    EXPECT_TRUE(BackupTestAccess::isZeroed(copy));
    EXPECT_TRUE(BackupTestAccess::storageIsAllZero(copy));
    // A wiped copy must throw instead of handing out zeros, which would otherwise be used as if
    // they were a real key.
    EXPECT_EQ(backupErrorOf([&] { (void)copy.key(); }), BackupError::locked);
}

TEST(BackupProgressThrottle, LetsOneReportThroughPerTenthOfASecond)
{
    using namespace std::chrono;
    // The throttle reads this variable through the clock function, so the test moves time by
    // assignment and never sleeps.
    steady_clock::time_point now = steady_clock::time_point(seconds(1000));
    std::vector<BackupProgress> seen;
    BackupProgressThrottle throttle([&](const BackupProgress &p) { seen.push_back(p); }, [&] { return now; });
    const auto at = [&](int ms, double fraction) {
        now = steady_clock::time_point(seconds(1000)) + milliseconds(ms);
        throttle.report(BackupProgress::of(BackupProgress::Stage::writing, fraction));
    };
    at(0, 0.1); // the first always passes
    at(50, 0.2); // dropped
    at(100, 0.3); // 0.1 s after the first
    // Only 50 ms after the last report let through, so it is dropped. The interval counts from
    // reports that passed, and a gap of exactly 100 ms is enough.
    at(150, 0.4);
    // Stops the test on a wrong count, as the indexing below needs both elements.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].fraction, 0.1);
    EXPECT_EQ(seen[1].fraction, 0.3);
}

TEST(BackupProgress, CheckingStagesCarryTheirShare)
{
    // The share is the number done divided by the total, so 3 of 4 gives 0.75. These values are
    // exact in binary and can be compared directly.
    EXPECT_EQ(BackupProgress::checking(0, 4).fraction, 0.0);
    EXPECT_EQ(BackupProgress::checking(3, 4).fraction, 0.75);
    EXPECT_NE(BackupProgress::checking(1, 4), BackupProgress::checking(2, 4));
}

TEST(WipeBytes, ZeroesOwnBuffersAndLeavesSharedOnesToTheirOtherHolder)
{
    QByteArray own("geheim-1234");
    wipeBytes(own);
    // The buffer keeps its length of 11 and only its content is cleared.
    EXPECT_EQ(own, QByteArray(11, '\0'));

    const QByteArray other("paylaşılan");
    // Copying a QByteArray shares the buffer, and writing through the copy would detach it and
    // clear only a new duplicate. The wipe lets go of the shared buffer instead, so the content
    // lives on until its other holder wipes it.
    QByteArray shared = other;
    wipeBytes(shared);
    EXPECT_EQ(other, QByteArray("paylaşılan"));
    EXPECT_TRUE(shared.isEmpty());
}
