// Voice notes:
//   ratio voice-encode-60s   60 s of 16-bit mono PCM through the recording
//                            engine's encoder against ffmpeg's native AAC
//                            encoder at 64 kb/s on the same samples
//   ms voice-save-gui-stall  the longest gap of the GUI thread's event loop
//                            while a two-hour recording is measured,
//                            encrypted into the attachment store and added
//                            to its note
#include "BenchSupport.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "platform/desktop/MediaProbe.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "voice/AacFileEncoder.h"
#include "voice/VoiceRecorderController.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>

using namespace pellum;
using Clock = std::chrono::steady_clock;

namespace {

// One second gives 44100 frames, 88200 bytes. The two sines peak at 12000 + 3000 = 15000 together,
// so their sum stays inside the 16-bit range without clipping.
QByteArray tone(double seconds)
{
    const qint64 frames = qint64(seconds * 44100);
    // The bytes start out unset; the loop below fills each frame.
    QByteArray out(frames * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<std::int16_t *>(out.data());
    for (qint64 i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100)
            + 3000 * std::sin(2 * M_PI * 1375.0 * double(i) / 44100));
    return out;
}

bool encodeOurs(const QByteArray &pcm, const QString &path)
{
    // The timed runs share one path, so each starts without the previous run's file.
    QFile::remove(path);
    try {
        AacFileEncoder encoder(std::make_unique<EncodedOutput>(path), platform::PcmFormat {});
        // In the capture's chunk size, a tenth of a second.
        constexpr qsizetype kChunk = 4410 * 2;
        // 60 s is 5292000 bytes, exactly 600 chunks of 8820. For other lengths std::min shortens
        // the last chunk, so the view never runs past the samples.
        for (qsizetype at = 0; at < pcm.size(); at += kChunk)
            if (!encoder.write(QByteArrayView(pcm.constData() + at, std::min(kChunk, pcm.size() - at))))
                return false;
        return encoder.finish();
    } catch (const std::exception &e) {
        // A thrown error is reported here and turned into false, so callers see one kind of
        // failure.
        bench::fail(std::string("encoder: ") + e.what());
        return false;
    }
}

void encodeFigure(const QString &root)
{
    const QByteArray pcm = tone(60);
    const QString raw = root + QStringLiteral("/tone.s16");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly) || file.write(pcm) != pcm.size()) {
        bench::fail("cannot write the samples");
        return;
    }
    // QFile buffers writes; closing flushes them, so ffmpeg finds the whole file.
    file.close();
    const QString ours = root + QStringLiteral("/ours.m4a");
    const std::string theirs = (root + QStringLiteral("/ffmpeg.m4a")).toStdString();
    // The raw file has no header, so the format, rate and channel count are spelled out and must
    // match what tone() produces.
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f s16le -ar 44100 -ac 1 -i '" + raw.toStdString()
        + "' -c:a aac -b:a 64k '" + theirs + "'";
    // ffmpeg's start-up (the same program printing its version) is taken off.
    const double startup = bench::startupMs("ffmpeg -version");
    // Our side encodes from memory inside this process, while ffmpeg is a new process that reads
    // the raw file; only its start-up time is subtracted.
    const bench::Interleaved run = bench::interleave(
        "voice-encode-60s", 5, [&] { return bench::wallMs([&] { return encodeOurs(pcm, ours); }); },
        [&] { return bench::lessStartup("voice-encode-60s", bench::timeCommand(command), startup); });
    // Looks at the file the last timed run left, so an encoder that is fast because it drops audio
    // gets no figure. The tolerance of 0.05 s is 2205 frames, room for two AAC frames of 1024
    // samples.
    const std::optional<platform::AudioFileInfo> info = platform::probeAudioFile(ours);
    if (!info || std::abs(info->seconds - 60.0) > 0.05) {
        bench::fail("the encoded file is not 60 s long");
        return;
    }
    std::printf("voice-encode-60s: ours %.1f ms, ffmpeg %.1f ms\n", run.ours, run.baseline);
    bench::printRatio("voice-encode-60s", run);
}

// Records by copying a prepared file; the length is read from the file.
class CopyingEngine final : public VoiceRecordingEngine {
public:
    explicit CopyingEngine(QString source)
        : source_(std::move(source))
    { }
    MicrophonePermission microphonePermission() const override { return MicrophonePermission::authorized; }
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    // The recording's file is a memory file that already exists: written
    // into, not copied over.
    void start(const QString &path, double) override
    {
        // Throws if either file does not open or the copy comes up short, so a partial recording
        // is never taken for a full one.
        QFile from(source_);
        QFile to(path);
        if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || to.write(from.readAll()) != from.size())
            throw std::runtime_error("cannot copy");
    }
    double currentTime() const override { return 0; }
    void stop() override { }
    // An unreadable file gives no value rather than a length of zero.
    std::optional<double> duration(const QString &path) const override
    {
        const std::optional<platform::AudioFileInfo> info = platform::probeAudioFile(path);
        return info ? std::optional<double>(info->seconds) : std::nullopt;
    }

private:
    QString source_;
};

// Needs the ours.m4a that encodeFigure leaves in the same folder. A failed step or round returns
// early, without printing the final figure.
void saveFigure(const QString &root)
{
    // Two hours: one minute of our encoding, repeated by stream copy.
    const QString minute = root + QStringLiteral("/ours.m4a");
    const QString twoHours = root + QStringLiteral("/two-hours.m4a");
    // -stream_loop 119 repeats the input 119 times after its first pass: 120 x 60 s = 7200 s.
    // Copying the stream avoids encoding two hours of sound.
    const std::string copy = "ffmpeg -nostdin -y -loglevel error -stream_loop 119 -i '" + minute.toStdString()
        + "' -c copy '" + twoHours.toStdString() + "'";
    if (bench::timeCommand(copy) < 0) {
        bench::fail("cannot make the two-hour file");
        return;
    }
    const std::optional<platform::AudioFileInfo> info = platform::probeAudioFile(twoHours);
    // Allows up to 100 s less than the nominal 7200 s.
    if (!info || info->seconds < 7100) {
        bench::fail("the two-hour file is shorter");
        return;
    }
    {
        // Printed for information only; this time does not enter the stall figure.
        const auto start = Clock::now();
        platform::probeAudioFile(twoHours);
        std::printf("voice-save-gui-stall: reading the length takes %.1f ms\n",
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::vector<double> stalls;
    for (int round = 0; round < 3; ++round) {
        // A new folder each round, so the vault and the attachment store start empty and the count
        // of one attachment below holds.
        QTemporaryDir dir(root + QStringLiteral("/save-XXXXXX"));
        LocalStore store(dir.filePath(QStringLiteral("vault.json")));
        SymmetricKey key(32);
        for (std::size_t i = 0; i < 32; ++i)
            key.data()[i] = static_cast<std::uint8_t>(i + 7);
        Vault vault(store, key);
        const QString note = vault.createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar")).id;
        // The factory returns a null API pointer, so the round has no server client.
        auto manager = std::make_unique<AttachmentManager>(
            dir.filePath(QStringLiteral("attachments")), [] { return std::shared_ptr<AttachmentAPI>(); });
        AttachmentCoordinator::Hooks hooks;
        // The hooks capture locals by reference. Vault, coordinator and recording store are
        // declared before the recorder, and destruction runs in reverse, so what the hooks point
        // at outlives their users.
        hooks.currentVault = [&] { return &vault; };
        hooks.isTextSyncRunning = [] { return false; };
        hooks.onSessionExpired = [] {};
        hooks.onNotice = [](std::optional<QString>) {};
        AttachmentCoordinator coordinator(std::move(manager), hooks);
        std::unique_ptr<VoiceRecordingStore> recordingStore = coordinatorRecordingStore(coordinator);
        VoiceRecorderController::Hooks recorderHooks;
        recorderHooks.currentVault = [&] { return &vault; };
        recorderHooks.store = [&] { return recordingStore.get(); };
        VoiceRecorderController recorder(std::make_unique<CopyingEngine>(twoHours),
            VoiceTempFiles(), recorderHooks);
        std::vector<QString> notices;
        // Any notice counts as a failed save below.
        recorder.onNotice = [&](QString text) { notices.push_back(text); };
        auto started = recorder.start(note, VoiceDestination::note(note), {});
        Q_UNUSED(started);
        // No event loop turn lies between start() and this check, so the start has to complete
        // within the call; the engine's permission is already granted and its copy is synchronous.
        if (recorder.currentPhase() != VoiceRecorderPhase::recording) {
            bench::fail("the recording did not start");
            return;
        }

        std::vector<Clock::time_point> ticks;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        // With a free thread the ticks come about 1 ms apart, so a longer gap is time in which the
        // event loop could not run.
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
        timer.start();
        // This first tick, set by hand, makes work done directly inside stopAndSave() count as
        // part of the first gap.
        ticks.push_back(Clock::now());
        recorder.stopAndSave(VoiceStopReason::userStopped);
        QElapsedTimer limit;
        limit.start();
        // The timer's own events keep ending the wait, so the phase is checked often. After 120 s
        // the loop gives up instead of hanging.
        while (recorder.currentPhase() != VoiceRecorderPhase::idle && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Closes the last gap, between the final timeout and the end of the save.
        ticks.push_back(Clock::now());
        timer.stop();
        const std::optional<Note> saved = vault.note(note);
        if (!notices.empty() || !saved || saved->payload.attachments.size() != 1) {
            bench::fail("the recording was not saved");
            return;
        }
        double stall = 0;
        // Ticks at 0, 1, 9 and 10 ms give gaps of 1, 8 and 1, so the stall is 8. The two ticks set
        // by hand guarantee at least one gap.
        for (std::size_t i = 1; i < ticks.size(); ++i)
            stall = std::max(stall, std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
        stalls.push_back(stall);
        std::printf("voice-save-gui-stall: round %d, %.1f MB in %.0f ms, longest gap %.2f ms\n", round + 1,
            double(saved->payload.attachments[0].size) / 1e6,
            std::chrono::duration<double, std::milli>(ticks.back() - ticks.front()).count(), stall);
    }
    // The median keeps one disturbed round of the three from setting the figure.
    bench::printMs("voice-save-gui-stall", bench::median(stalls));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Holds all the work files and removes them when main returns.
    QTemporaryDir root;
    if (!root.isValid()) {
        bench::fail("no work folder");
        return bench::finish();
    }
    // Has to run before saveFigure, which builds its two-hour file from this one's output.
    encodeFigure(root.path());
    saveFigure(root.path());
    return bench::finish();
}
