#include "voice/MediaVoicePlayer.h"
#include "voice/VoiceTestAccess.h"

#include "platform/ThreadPools.h"
#include "platform/desktop/AudioCapture.h"
#include "support/AsyncTest.h"
#include "voice/AacFileEncoder.h"
#include "voice/CaptureVoiceRecorder.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceTestSupport.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>

// The real playback engine, playing into a sound server of the test's own:
// a PulseAudio daemon with one null sink, started for each test and ended
// with it.

namespace pellum {
namespace {

// Every thread of the job pool kept busy until release(): a length read
// asked for meanwhile waits in the queue, so a test can act while it is
// surely in flight rather than racing the worker.
class PoolHold {
public:
    PoolHold()
        : threads_(platform::jobPool()->maxThreadCount())
    {
        for (int i = 0; i < threads_; ++i)
            jobs_.push_back(QtConcurrent::run(platform::jobPool(), [this] {
                ++started_;
                gate_.acquire();
            }));
        while (started_.load() < threads_)
            QThread::yieldCurrentThread();
    }
    ~PoolHold() { release(); }
    void release()
    {
        if (released_)
            return;
        released_ = true;
        gate_.release(threads_);
        for (QFuture<void> &job : jobs_)
            job.waitForFinished();
    }

private:
    int threads_;
    QSemaphore gate_;
    std::atomic<int> started_ { 0 };
    std::vector<QFuture<void>> jobs_;
    bool released_ = false;
};

using State = VoicePlayerState;

// Set in the child process that runs a test against the sound server: the
// server's private folder.
constexpr char kInsideVariable[] = "PELLUM_TEST_SOUND_SERVER";

// A PulseAudio daemon in a private folder, with a null sink as its only
// output, ended with this object.
class SoundServer {
public:
    SoundServer()
    {
        if (!folder_.isValid()) {
            problem_ = "no temporary folder";
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            problem_ = "pulseaudio is not installed (./dev installs it)";
            return;
        }
        socket_ = folder_.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Nothing of the user's own server, cookie or configuration.
        for (const char *name : { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH" })
            environment.insert(QString::fromLatin1(name), folder_.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        daemon_.setProcessEnvironment(environment);
        daemon_.setStandardOutputFile(QProcess::nullDevice());
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-n"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_,
                QStringLiteral("--load=module-null-sink sink_name=pellum_test"),
                // A microphone that hears silence, for the recording engine.
                QStringLiteral("--load=module-null-source source_name=pellum_microphone") });
        if (!daemon_.waitForStarted(10000)) {
            problem_ = "pulseaudio does not start";
            return;
        }
        if (!test::waitUntil([&] { return daemon_.state() != QProcess::Running || answers(); })) {
            problem_ = "pulseaudio does not answer";
            return;
        }
        if (daemon_.state() != QProcess::Running)
            problem_ = "pulseaudio ended at once";
    }

    ~SoundServer()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished(5000);
            }
        }
    }

    // Why the server is not there; empty when it is.
    const std::string &problem() const { return problem_; }
    QString folder() const { return folder_.path(); }
    QString address() const { return QStringLiteral("unix:") + socket_; }

    // What pactl lists of the server at the address: "sinks",
    // "sink-inputs", …
    static QStringList list(const QString &address, const QString &home, const QString &what)
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address);
        environment.insert(QStringLiteral("HOME"), home);
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("short"), what });
        if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
            return { QStringLiteral("pactl failed") };
        return QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    bool answers() const
    {
        const QStringList sinks = list(address(), folder(), QStringLiteral("sinks"));
        return sinks.size() == 1 && sinks[0].contains(QStringLiteral("pellum_test"));
    }

    QTemporaryDir folder_;
    QString socket_;
    QProcess daemon_;
    std::string problem_;
};

// True inside the child process. Otherwise starts a sound server, runs the
// current test again in a child process whose sound goes there, checks that
// it passed, ends the server and returns false.
//
// A process of its own: Qt Multimedia and GStreamer pick the server once per
// process. Its leak check is off: at exit that process still holds what
// GStreamer, PulseAudio and GLib never free (the first block of GLib's quark
// table, which GLib drops on purpose when GStreamer's names outgrow it, the
// PulseAudio operations that Qt's and GStreamer's sound clients never
// release, events GStreamer's pads copied), and those stripped libraries name
// too few of their frames for a suppression that would not also hide leaks
// of ours. The controller itself is leak-checked over a test engine in this
// program's other tests.
bool onSoundServer()
{
    if (qEnvironmentVariableIsSet(kInsideVariable))
        return true;
    SoundServer server;
    if (!server.problem().empty()) {
        ADD_FAILURE() << server.problem();
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), server.folder());
    environment.insert(QStringLiteral("PULSE_SERVER"), server.address());
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    // The one test runs whatever shard this process is.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));

    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcess inner;
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(), { filter });
    const bool finished = inner.waitForFinished(120000);
    if (!finished) {
        inner.kill();
        inner.waitForFinished();
    }
    const std::string output = QString::fromLocal8Bit(inner.readAll()).toStdString();
    EXPECT_TRUE(finished) << "the run on the sound server did not end\n" << output;
    EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(inner.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return false;
}

// The sound server's streams, seen from the child process.
QStringList soundServerStreams()
{
    return SoundServer::list(qEnvironmentVariable("PULSE_SERVER"), qEnvironmentVariable(kInsideVariable),
        QStringLiteral("sink-inputs"));
}

// An m4a of `seconds` of tone, made by the recorder's own encoder.
bool writeRecording(const QString &path, double seconds)
{
    try {
        const platform::PcmFormat format;
        AacFileEncoder encoder(std::make_unique<EncodedOutput>(path), format);
        if (!encoder.write(QByteArrayView(test::tone(format, seconds))))
            return false;
        return encoder.finish();
    } catch (const std::exception &) {
        return false;
    }
}

struct Opened {
    double length = 0;
    bool readyAtSeek = false;
};

// Loads the file and asks for a position before anything else can run.
QCoro::Task<Opened> openAt(MediaVoicePlayer *player, QString path, double at)
{
    auto opening = player->play(path, QStringLiteral("audio/mp4"));
    Opened opened;
    opened.length = co_await opening;
    opened.readyAtSeek = VoiceTestAccess::isReady(player);
    player->seek(at);
    co_return opened;
}

AttachmentMeta voice(const char *id, std::optional<qint64> ms = std::nullopt)
{
    AttachmentMeta meta;
    meta.id = QString::fromLatin1(id);
    meta.name = QStringLiteral("Ses kaydı 2024-03-05 09.07.m4a");
    meta.mime = QStringLiteral("audio/mp4");
    meta.durationMs = ms;
    return meta;
}

class MediaVoicePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet(kInsideVariable))
            return;
        sources = new QTemporaryDir();
        const QString one = sources->filePath(QStringLiteral("one.m4a"));
        const QString two = sources->filePath(QStringLiteral("two.m4a"));
        if (writeRecording(one, 1.0) && writeRecording(two, 2.0)) {
            oneSecond = new QString(one);
            twoSeconds = new QString(two);
        }
    }

    static void TearDownTestSuite()
    {
        delete oneSecond;
        delete twoSeconds;
        delete sources;
        oneSecond = twoSeconds = nullptr;
        sources = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(kInsideVariable)) {
            ASSERT_TRUE(oneSecond && twoSeconds) << "the test recordings could not be made";
        }
    }

    // A controller over the real engine whose decryption copies the plain
    // file named for the attachment.
    std::unique_ptr<VoicePlayerController> makeController()
    {
        auto owned = std::make_unique<MediaVoicePlayer>();
        engine = owned.get();
        VoicePlayerController::Hooks hooks;
        hooks.isBlocked = [] { return false; };
        hooks.decrypt = [this](QString, QString id, QString destination, QString, StopFlag) {
            return copy(plain.value(id), destination);
        };
        return std::make_unique<VoicePlayerController>(std::move(owned), VoiceTempFiles(), hooks);
    }

    static QCoro::Task<void> copy(QString source, QString destination)
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // The destination is a memory file.
        QFile out(destination);
        if (!out.open(QIODevice::ReadWrite) || out.write(test::contentsOf(source)) != QFileInfo(source).size())
            throw std::runtime_error("cannot copy");
    }

    // The plain copies held: memory files, never a file in a folder.
    QStringList files() const { return test::openMemoryFiles(); }

    static QTemporaryDir *sources;
    static QString *oneSecond;
    static QString *twoSeconds;

    QTemporaryDir dir;
    MediaVoicePlayer *engine = nullptr;
    QMap<QString, QString> plain;
};

QTemporaryDir *MediaVoicePlayerTest::sources = nullptr;
QString *MediaVoicePlayerTest::oneSecond = nullptr;
QString *MediaVoicePlayerTest::twoSeconds = nullptr;

const AttachmentMeta kRecording = voice("11111111-1111-4111-8111-111111111111", 5000);

TEST_F(MediaVoicePlayerTest, ARecordingPlaysToItsEndOnTheSoundServer)
{
    if (!onSoundServer())
        return;
    std::unique_ptr<VoicePlayerController> player = makeController();
    plain.insert(kRecording.id, *oneSecond);
    std::vector<State> states;
    QObject::connect(player.get(), &VoicePlayerController::stateChanged, [&] { states.push_back(player->state()); });

    player->toggle(QStringLiteral("note"), kRecording);
    EXPECT_EQ(player->state(), State::loading);
    ASSERT_TRUE(test::waitUntil([&] { return player->state() != State::loading; }));
    ASSERT_EQ(player->state(), State::playing) << player->problems().value(kRecording.id).toStdString();
    // The length read from the file wins over the one stored with it.
    ASSERT_TRUE(player->duration(kRecording).has_value());
    EXPECT_NEAR(*player->duration(kRecording), 1.0, 0.03);
    ASSERT_EQ(files().size(), 1);

    // The sound goes to the test's server, and the position moves on.
    EXPECT_TRUE(test::waitUntil([&] { return soundServerStreams().size() == 1; }));
    double seen = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        seen = player->position(kRecording);
        return seen > 0.1 || player->state() != State::playing;
    }));
    EXPECT_GT(seen, 0.1);
    EXPECT_LE(seen, 1.0);

    ASSERT_TRUE(test::waitUntil([&] { return player->state() == State::idle; }));
    EXPECT_EQ(states, (std::vector<State> { State::loading, State::playing, State::idle }));
    EXPECT_TRUE(player->problems().isEmpty());
    EXPECT_FALSE(player->currentID().has_value());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(VoiceTestAccess::isLoaded(engine));
}

TEST_F(MediaVoicePlayerTest, APositionAskedBeforeTheMediaLoadsIsKept)
{
    if (!onSoundServer())
        return;
    MediaVoicePlayer player;
    const Opened opened = test::awaitTask(openAt(&player, *twoSeconds, 1.2));
    EXPECT_NEAR(opened.length, 2.0, 0.03);
    EXPECT_FALSE(opened.readyAtSeek);
    EXPECT_TRUE(VoiceTestAccess::isLoaded(player));
    ASSERT_TRUE(test::waitUntil([&] { return VoiceTestAccess::isReady(player); }));
    EXPECT_NEAR(player.currentTime(), 1.2, 0.02);

    // Playing goes on from there, not from the beginning.
    std::vector<VoicePlaybackEvent> events;
    player.onEvent = [&](VoicePlaybackEvent event) { events.push_back(event); };
    player.resume();
    double lowest = 2.0;
    ASSERT_TRUE(test::waitUntil([&] {
        const double now = player.currentTime();
        lowest = std::min(lowest, now);
        return now > 1.3 || !events.empty();
    }));
    EXPECT_GE(lowest, 1.15);
    ASSERT_TRUE(test::waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<VoicePlaybackEvent> { VoicePlaybackEvent::finished });

    player.stop();
    player.stop();
    EXPECT_EQ(player.currentTime(), 0);
    player.seek(1);
    EXPECT_EQ(player.currentTime(), 0);
    EXPECT_THROW(player.resume(), VoicePlaybackFailure);
}

TEST_F(MediaVoicePlayerTest, AReplacedFileIsDroppedWithItsSignals)
{
    if (!onSoundServer())
        return;
    MediaVoicePlayer player;
    std::vector<VoicePlaybackEvent> events;
    player.onEvent = [&](VoicePlaybackEvent event) { events.push_back(event); };

    // A second file asked for while the first one's length is read: the
    // first answer is dropped, only the second file is kept.
    auto hold = std::make_unique<PoolHold>();
    QCoro::Task<test::Outcome<double>> first = test::capture(player.play(*twoSeconds, QStringLiteral("audio/mp4")));
    QCoro::Task<double> second = player.play(*oneSecond, QStringLiteral("audio/mp4"));
    hold.reset();
    const double length = test::awaitTask(std::move(second));
    EXPECT_NEAR(length, 1.0, 0.03);
    const test::Outcome<double> dropped = test::awaitTask(std::move(first));
    ASSERT_TRUE(dropped.error);
    EXPECT_THROW(std::rethrow_exception(dropped.error), VoicePlaybackSuperseded);
    EXPECT_TRUE(VoiceTestAccess::isLoaded(player));

    // The one-second file plays; the two-second one replaces it before its
    // end and is the only one that reports an end.
    player.resume();
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() > 0.3 || !events.empty(); }));
    ASSERT_TRUE(events.empty());
    EXPECT_NEAR(test::awaitTask(player.play(*twoSeconds, QStringLiteral("audio/mp4"))), 2.0, 0.03);
    player.resume();
    ASSERT_TRUE(test::waitUntil([&] { return !events.empty(); }));
    EXPECT_GT(player.currentTime(), 1.0); // the second file's end, not the first's
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));
    EXPECT_EQ(events, std::vector<VoicePlaybackEvent> { VoicePlaybackEvent::finished });

    // Stopped while the length is read: nothing is kept.
    hold = std::make_unique<PoolHold>();
    QCoro::Task<test::Outcome<double>> stopped = test::capture(player.play(*oneSecond, QStringLiteral("audio/mp4")));
    player.stop();
    hold.reset();
    const test::Outcome<double> late = test::awaitTask(std::move(stopped));
    EXPECT_TRUE(late.error);
    EXPECT_FALSE(VoiceTestAccess::isLoaded(player));
}

TEST_F(MediaVoicePlayerTest, DamagedAudioIsReportedAsUndecodable)
{
    if (!onSoundServer())
        return;
    QTemporaryDir bad;
    const auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = bad.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    QFile good(*oneSecond);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray whole = good.readAll();
    const std::map<std::string, QString> cases {
        { "empty", write("empty.m4a", {}) },
        { "not audio", write("text.m4a", QByteArray("Bu bir ses değil.\n").repeated(200)) },
        { "cut before its index", write("cut.m4a", whole.left(whole.size() / 2)) },
        { "header without the rest", write("head.m4a", whole.left(64)) },
    };
    std::unique_ptr<VoicePlayerController> player = makeController();
    for (const auto &[what, path] : cases) {
        SCOPED_TRACE(what);
        plain.insert(kRecording.id, path);
        player->toggle(QStringLiteral("note"), kRecording);
        ASSERT_TRUE(test::waitUntil([&] { return player->state() != State::loading; }));
        EXPECT_EQ(player->state(), State::idle);
        EXPECT_EQ(player->problems().value(kRecording.id), QStringLiteral("Bu ses çözülemedi"));
        EXPECT_TRUE(files().isEmpty());
        EXPECT_FALSE(VoiceTestAccess::isLoaded(engine));
    }
}

TEST_F(MediaVoicePlayerTest, SeeksLandWithinTheRecording)
{
    if (!onSoundServer())
        return;
    std::unique_ptr<VoicePlayerController> player = makeController();
    plain.insert(kRecording.id, *oneSecond);
    // Not loaded yet: it loads paused, 0.05 s before the end the file has.
    player->seek(QStringLiteral("note"), kRecording, 30);
    ASSERT_TRUE(test::waitUntil([&] { return player->state() != State::loading; }));
    ASSERT_EQ(player->state(), State::paused);
    const double length = *player->duration(kRecording);
    ASSERT_TRUE(test::waitUntil([&] { return VoiceTestAccess::isReady(engine); }));
    EXPECT_NEAR(player->position(kRecording), length - 0.05, 0.02);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double to;
        double lands;
    } cases[] = {
        { 0.5, 0.5 },
        { -3, 0 },
        { 0.9, 0.9 },
        { nan, 0 },
        { 0.7, 0.7 },
        { inf, 0 },
        { 0.6, 0.6 },
        { -inf, 0 },
        { 1e12, length - 0.05 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        player->seek(QStringLiteral("note"), kRecording, c.to);
        EXPECT_TRUE(test::waitUntil([&] { return std::abs(player->position(kRecording) - c.lands) < 0.02; }))
            << player->position(kRecording);
        EXPECT_EQ(player->state(), State::paused);
    }
    // The engine itself takes no position that is not a number.
    for (const double bad : { nan, inf, -inf }) {
        engine->seek(bad);
        EXPECT_TRUE(std::isfinite(engine->currentTime()));
        EXPECT_EQ(voiceDurationText(engine->currentTime()), QStringLiteral("0:00"));
    }
    player->stop();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(player->position(kRecording), 0);
}

TEST_F(MediaVoicePlayerTest, TheEndIsReportedOutsideThePlayersOwnSignal)
{
    if (!onSoundServer())
        return;
    // The handler of the end destroys the whole engine, player and all, as
    // an owner going away at the end of playback does.
    auto player = std::make_unique<MediaVoicePlayer>();
    std::vector<VoicePlaybackEvent> events;
    player->onEvent = [&](VoicePlaybackEvent event) {
        events.push_back(event);
        player.reset();
    };
    EXPECT_NEAR(test::awaitTask(player->play(*oneSecond, QStringLiteral("audio/mp4"))), 1.0, 0.03);
    player->resume();
    ASSERT_TRUE(test::waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(player, nullptr);
    // The player's own code runs on after its signal, and then nothing more.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(events, std::vector<VoicePlaybackEvent> { VoicePlaybackEvent::finished });
}

TEST_F(MediaVoicePlayerTest, APositionAskedBeforePlayingIsWherePlayingStarts)
{
    if (!onSoundServer())
        return;
    std::unique_ptr<VoicePlayerController> player = makeController();
    const AttachmentMeta two = voice("22222222-2222-4222-8222-222222222222", 2000);
    plain.insert(two.id, *twoSeconds);
    // Dragged to 1.2 s while nothing plays: loaded, paused there.
    player->seek(QStringLiteral("note"), two, 1.2);
    ASSERT_TRUE(test::waitUntil([&] { return player->state() != State::loading; }));
    ASSERT_EQ(player->state(), State::paused);
    EXPECT_NEAR(player->position(two), 1.2, 0.02);

    // Play: the time runs on from there, never back, and the recording
    // ends from there.
    player->toggle(QStringLiteral("note"), two);
    ASSERT_EQ(player->state(), State::playing);
    std::vector<double> seen;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (player->state() != State::playing)
                return true;
            seen.push_back(player->position(two));
            return false;
        },
        std::chrono::seconds(30)));
    ASSERT_FALSE(seen.empty());
    double highest = 0;
    bool moved = false;
    for (const double at : seen) {
        EXPECT_GE(at, 1.15);
        EXPECT_GE(at, highest - 0.02) << "the time went back";
        moved = moved || at > 1.25;
        highest = std::max(highest, at);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_TRUE(player->problems().isEmpty());
}

TEST_F(MediaVoicePlayerTest, ARealCaptureEndsAtItsLimitAfterItsOwnCallback)
{
    if (!onSoundServer())
        return;
    CaptureVoiceRecorder::Parts parts;
    parts.capture = [] { return platform::defaultAudioCapture(); };
    CaptureVoiceRecorder recorder(std::move(parts));
    std::vector<VoiceEngineStop> reports;
    bool idleInHandler = false;
    recorder.onStoppedItself = [&](VoiceEngineStop reason) {
        reports.push_back(reason);
        idleInHandler = !VoiceTestAccess::isRecording(recorder) && recorder.currentTime() == 0;
    };
    const QString path = dir.filePath(QStringLiteral("take.m4a"));
    recorder.start(path, 0.5);
    ASSERT_TRUE(VoiceTestAccess::isRecording(recorder));
    ASSERT_TRUE(test::waitUntil([&] { return !reports.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(reports, std::vector<VoiceEngineStop> { VoiceEngineStop::limitReached });
    EXPECT_TRUE(idleInHandler);
    EXPECT_FALSE(VoiceTestAccess::isRecording(recorder));
    const std::optional<double> seconds = recorder.duration(path);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 0.5, 0.05);

    // A second recording on a new capture, stopped by hand: no report.
    recorder.start(dir.filePath(QStringLiteral("again.m4a")), 0.5);
    recorder.stop();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace pellum
