/*
 * Drives CaptureVoiceRecorder from start to stop with fakes in place of the microphone, the sleep
 * inhibitor and, in one test, the output file. The fixture builds an engine around a shared
 * capture state; a test starts a recording, pushes seconds of sound through that state, and then
 * stops the engine or lets a limit, a full disk or a lost device end it. Reports of a recording
 * that ended by itself arrive through the event loop, so tests run the loop before they count
 * them. The finished file is measured with the engine's own duration() and, in some tests, with
 * ffprobe as a second opinion.
 */
#include "voice/CaptureVoiceRecorder.h"
#include "voice/VoiceTestAccess.h"

#include "platform/MemoryFile.h"

#include "support/AsyncTest.h"
#include "voice/AacFileEncoder.h"
#include "voice/VoiceTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace pellum {
namespace {

using test::FakeCapture;

// Counts into an int owned by the fixture, because the engine owns the inhibitor and the tests
// have no other handle on it. The int must outlive the engine.
class CountingInhibitor final : public platform::SleepInhibitor {
public:
    explicit CountingInhibitor(int *acquired)
        : acquired_(acquired)
    { }
    void acquire(const QString &why) override
    {
        // Compared exactly, so rewording the reason in the recorder fails the tests that reach
        // this call.
        EXPECT_EQ(why, QStringLiteral("Ses kaydı"));
        EXPECT_FALSE(held_) << "a second activity while one is held";
        // Counts changes from released to held. A nested acquire fails the expectation above but
        // leaves the count alone, so the total stays the number of separate holds.
        if (!held_)
            ++*acquired_;
        held_ = true;
    }
    void release() override { held_ = false; }
    bool held() const override { return held_; }

private:
    int *acquired_;
    bool held_ = false;
};

// Fails one write with a full disk once `after` bytes were written.
class FillingOutput final : public EncodedOutput {
public:
    FillingOutput(const QString &path, qint64 after)
        : EncodedOutput(path)
        , after_(after)
    { }

protected:
    // Refuses the whole write that would cross the mark, leaving none of its bytes on disk. With
    // after_ at 12000 and 11000 written, a write of 2000 gives 13000 and fails with ENOSPC. Later
    // writes pass, since failedOnce_ is set, which leaves room for the file to be finished.
    long rawWrite(int fd, const std::uint8_t *data, std::size_t size) override
    {
        if (!failedOnce_ && written_ + qint64(size) > after_) {
            failedOnce_ = true;
            errno = ENOSPC;
            return -1;
        }
        written_ += qint64(size);
        return EncodedOutput::rawWrite(fd, data, size);
    }

private:
    qint64 after_;
    qint64 written_ = 0;
    bool failedOnce_ = false;
};

class RecordingEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // An empty output function is handed on as it is; a test passes one to substitute its own
    // EncodedOutput.
    std::unique_ptr<CaptureVoiceRecorder> makeEngine(
        std::function<std::unique_ptr<EncodedOutput>(const QString &)> output = {})
    {
        CaptureVoiceRecorder::Parts parts;
        // The factory keeps its own reference to the state, so replacing the fixture's capture
        // later does not affect an engine already built. Set capture before calling this.
        auto state = capture;
        parts.capture = [state]() -> std::unique_ptr<platform::AudioCapture> {
            if (!state)
                return nullptr;
            return std::make_unique<FakeCapture>(state);
        };
        parts.inhibitor = std::make_unique<CountingInhibitor>(&activities);
        parts.output = std::move(output);
        auto engine = std::make_unique<CaptureVoiceRecorder>(std::move(parts));
        // Takes the raw pointer because the unique_ptr is moved out on return while the engine
        // stays at the same address. The handler samples the engine during the callback, which
        // shows whether it was already idle when it reported.
        engine->onStoppedItself = [this, e = engine.get()](VoiceEngineStop reason) {
            reports.push_back(reason);
            timeInHandler = e->currentTime();
            idleInHandler = !VoiceTestAccess::isRecording(e) && !VoiceTestAccess::holdsActivity(e);
        };
        return engine;
    }
    QString file(const QString &name = QStringLiteral("take.m4a")) const { return dir.path() + u'/' + name; }
    void settle()
    {
        // Queued reports run on the next turns of the event loop.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeCapture::State> capture = std::make_shared<FakeCapture::State>();
    int activities = 0;
    std::vector<VoiceEngineStop> reports;
    // Starts at -1 so that an expected 0 proves the handler ran.
    double timeInHandler = -1;
    bool idleInHandler = false;
};

TEST_F(RecordingEngine, ThreeSecondsOfToneBecomeAnAACFileOfThreeSeconds)
{
    using Sample = platform::PcmFormat::Sample;
    // Whatever the capture delivers, the file is expected to come out as 44100 Hz mono.
    const platform::PcmFormat formats[] = {
        { 44100, 1, Sample::int16 },
        { 48000, 2, Sample::float32 }, // a device that refuses the wanted format
        { 16000, 1, Sample::int32 },
    };
    int n = 0;
    for (const auto &format : formats) {
        SCOPED_TRACE(format.sampleRate);
        capture->format = format;
        // The three passes share one state, so the previous pass's count is cleared.
        capture->fedFrames = 0;
        auto engine = makeEngine();
        const QString path = file(QStringLiteral("tone%1.m4a").arg(n++));
        engine->start(path, 7200);
        EXPECT_TRUE(VoiceTestAccess::holdsActivity(engine));
        capture->feed(3.0);
        EXPECT_NEAR(engine->currentTime(), 3.0, 1e-9);
        engine->stop();
        EXPECT_EQ(engine->currentTime(), 0);
        EXPECT_FALSE(VoiceTestAccess::holdsActivity(engine));
        settle();
        EXPECT_TRUE(reports.empty());

        const test::ProbeResult probe = test::ffprobe(path);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.codec, QStringLiteral("aac"));
        EXPECT_EQ(probe.sampleRate, 44100);
        EXPECT_EQ(probe.channels, 1);
        EXPECT_NEAR(double(probe.bitRate), 64000.0, 12000.0);
        // 0.03 s is 1323 samples at 44100 Hz, a little more than one AAC frame of 1024, so padding
        // to a whole frame still passes.
        EXPECT_NEAR(probe.seconds, 3.0, 0.03);
        const std::optional<double> ours = engine->duration(path);
        ASSERT_TRUE(ours.has_value());
        EXPECT_NEAR(*ours, probe.seconds, 0.03);

        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".reserve")));
    }
}

TEST_F(RecordingEngine, ARecordingIntoAMemoryFileLeavesNothingOnDisk)
{
    const std::shared_ptr<platform::MemoryFile> memory = platform::MemoryFile::create();
    ASSERT_EQ(::write(memory->fd(), "eski", 4), 4); // whatever it held before is dropped
    auto engine = makeEngine();
    engine->start(memory->path(), 7200);
    capture->feed(2.0);
    engine->stop();
    settle();
    EXPECT_TRUE(reports.empty());
    const std::optional<double> seconds = engine->duration(memory->path());
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 2.0, 0.03);
    // Two seconds at about 64 kbit/s come to some 16000 bytes; half of that is enough to show that
    // sound was written.
    EXPECT_GT(memory->size(), 8000);
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no file and no reserve beside anything";
}

TEST_F(RecordingEngine, ALimitReportsOnceAfterTheEngineIsIdle)
{
    auto engine = makeEngine();
    engine->start(file(), 1.0);
    capture->feed(1.5);
    // Nothing past the limit is taken, and the capture is not ended inside
    // its own data callback: on the next turn of the event loop.
    EXPECT_NEAR(engine->currentTime(), 1.0, 1e-9);
    EXPECT_TRUE(capture->running);
    EXPECT_TRUE(reports.empty()) << "reported before the engine was idle";
    settle();
    EXPECT_FALSE(VoiceTestAccess::isRecording(engine));
    EXPECT_FALSE(capture->running);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], VoiceEngineStop::limitReached);
    EXPECT_EQ(timeInHandler, 0);
    EXPECT_TRUE(idleInHandler);
    const std::optional<double> seconds = engine->duration(file());
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.0, 0.03);
    // Sound arriving after the end must not lead to a second report.
    capture->feed(1.0);
    settle();
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(RecordingEngine, AStopBeforeTheLimitReportsNothing)
{
    auto engine = makeEngine();
    engine->stop(); // idle: nothing happens
    engine->start(file(), 1.0);
    capture->feed(0.9);
    engine->stop();
    engine->stop();
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(engine->currentTime(), 0);
}

TEST_F(RecordingEngine, AFullDiskMidwayStillLeavesAReadableFile)
{
    // At about 8000 bytes a second the mark falls near 1.5 s of the 3 s fed, hence the wide bounds
    // of 0.5 and 3.0 below.
    auto engine = makeEngine([](const QString &path) { return std::make_unique<FillingOutput>(path, 12000); });
    engine->start(file(), 7200);
    capture->feed(3.0);
    // Waits for the report itself, not a fixed number of loop turns; the settle() after it gives a
    // wrong second report time to show up.
    ASSERT_TRUE(test::waitUntil([&] { return !reports.empty(); }));
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], VoiceEngineStop::failed);
    EXPECT_TRUE(idleInHandler);
    const std::optional<double> seconds = engine->duration(file());
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GT(*seconds, 0.5);
    EXPECT_LT(*seconds, 3.0);
    const test::ProbeResult probe = test::ffprobe(file());
    ASSERT_TRUE(probe.ok);
    EXPECT_NEAR(probe.seconds, *seconds, 0.03);
}

TEST_F(RecordingEngine, ALostDeviceFinishesTheFileAndReportsAnInterruption)
{
    auto engine = makeEngine();
    engine->start(file(), 7200);
    capture->feed(2.0);
    capture->lose();
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], VoiceEngineStop::interrupted);
    EXPECT_TRUE(idleInHandler);
    const std::optional<double> seconds = engine->duration(file());
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 2.0, 0.03);
}

TEST_F(RecordingEngine, StartingAgainFinishesTheRunningRecordingFirst)
{
    auto engine = makeEngine();
    engine->start(file(QStringLiteral("first.m4a")), 7200);
    capture->feed(1.0);
    // No stop() in between: start() has to close the first file itself, and without reporting it.
    engine->start(file(QStringLiteral("second.m4a")), 7200);
    EXPECT_EQ(capture->starts, 2);
    capture->feed(2.0);
    engine->stop();
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(activities, 2); // one after the other, never two at once
    const std::optional<double> first = engine->duration(file(QStringLiteral("first.m4a")));
    const std::optional<double> second = engine->duration(file(QStringLiteral("second.m4a")));
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(*first, 1.0, 0.03);
    EXPECT_NEAR(*second, 2.0, 0.03);
}

TEST_F(RecordingEngine, NothingIsHeldWhenItCannotStart)
{
    {
        // makeEngine copies this null, so the capture factory returns no device.
        capture = nullptr; // no input device
        auto engine = makeEngine();
        EXPECT_ANY_THROW(engine->start(file(), 7200));
        EXPECT_FALSE(VoiceTestAccess::isRecording(engine));
        EXPECT_FALSE(VoiceTestAccess::holdsActivity(engine));
        EXPECT_FALSE(QFileInfo::exists(file()));
    }
    {
        capture = std::make_shared<FakeCapture::State>();
        capture->refuseStart = true;
        auto engine = makeEngine();
        EXPECT_ANY_THROW(engine->start(file(QStringLiteral("refused.m4a")), 7200));
        EXPECT_FALSE(VoiceTestAccess::isRecording(engine));
        EXPECT_FALSE(VoiceTestAccess::holdsActivity(engine));
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("refused.m4a.reserve"))));
    }
    {
        capture = std::make_shared<FakeCapture::State>();
        auto engine = makeEngine();
        // An existing file is never replaced.
        QFile existing(file(QStringLiteral("taken.m4a")));
        // Opening for writing creates the empty file that start() must refuse to touch.
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.close();
        EXPECT_ANY_THROW(engine->start(file(QStringLiteral("taken.m4a")), 7200));
        EXPECT_FALSE(VoiceTestAccess::holdsActivity(engine));
        // The refusal has to come before the capture is started.
        EXPECT_EQ(capture->starts, 0);
    }
}

TEST_F(RecordingEngine, TheLengthOfAFileThatIsNotAudioIsNone)
{
    auto engine = makeEngine();
    EXPECT_FALSE(engine->duration(file(QStringLiteral("missing.m4a"))).has_value());
    QFile empty(file(QStringLiteral("empty.m4a")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(engine->duration(empty.fileName()).has_value());
    QFile junk(file(QStringLiteral("junk.m4a")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Not empty, so this gets past a mere size check and has to be rejected for its content.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(engine->duration(junk.fileName()).has_value());
}

} // namespace
} // namespace pellum
