/*
 * Records from an audio capture into an encoded file, with one Session per recording. Captured
 * blocks enter through takeSamples, which trims them to the frame limit and queues them; the
 * session's worker encodes them and finishes the file. The queue and the closing flag are shared
 * by both threads under the session's lock. A recording ends through tearDown, which stops the
 * capture, then joins the worker. Ends that come from callbacks are posted to the event loop with
 * the recording's serial.
 */
#include "voice/CaptureVoiceRecorder.h"

#include "platform/SecretText.h"
#include "platform/desktop/MediaProbe.h"
#include "voice/AacFileEncoder.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pellum {

namespace {

const QString kActivityReason = QStringLiteral("Ses kaydı");

} // namespace

// One recording: the capture on the main thread, the encoder on its worker.
struct CaptureVoiceRecorder::Session {
    std::unique_ptr<platform::AudioCapture> capture;
    std::unique_ptr<AacFileEncoder> encoder;
    platform::PcmFormat format;
    qint64 limitFrames = 0;
    qint64 acceptedFrames = 0;
    bool limitReached = false; // its end is on its way

    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<QByteArray> queue;
    bool closing = false;
    std::function<void()> onWriteFailed; // called on the worker, at most once

    void run()
    {
        bool reported = false;
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock<std::mutex> guard(lock);
                // Closing alone does not end the loop: the worker leaves only when the queue is
                // empty too, so blocks queued before close() still reach the encoder.
                wake.wait(guard, [this] { return closing || !queue.empty(); });
                if (queue.empty())
                    break;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            const bool written = encoder->write(QByteArrayView(chunk));
            // The captured sound is plain: it goes as soon as it is encoded.
            platform::wipeBytes(chunk);
            // After a failure the loop goes on taking and wiping blocks, but reports only the
            // first one.
            if (!written && !reported) {
                reported = true;
                if (onWriteFailed)
                    onWriteFailed();
            }
        }
        encoder->finish();
    }

    void push(QByteArray chunk)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(std::move(chunk));
        }
        wake.notify_one();
    }

    // Must run before the session is destroyed: a std::thread still joinable in its destructor
    // ends the process. Blocks the caller until the worker has finished the file.
    void close()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        wake.notify_one();
        if (worker.joinable())
            worker.join();
    }
};

CaptureVoiceRecorder::CaptureVoiceRecorder()
    : CaptureVoiceRecorder(
        Parts { platform::defaultAudioCapture, std::make_unique<platform::LogindSleepInhibitor>(), {} })
{ }

CaptureVoiceRecorder::CaptureVoiceRecorder(Parts parts)
    : parts_(std::move(parts))
{ }

CaptureVoiceRecorder::~CaptureVoiceRecorder()
{
    tearDown();
}

MicrophonePermission CaptureVoiceRecorder::microphonePermission() const
{
    // The system gates no microphone access.
    return MicrophonePermission::authorized;
}

QCoro::Task<bool> CaptureVoiceRecorder::requestMicrophoneAccess()
{
    co_return true;
}

void CaptureVoiceRecorder::start(const QString &path, double limitSeconds)
{
    // A recording still running is finished first: never two captures, and
    // never a file left without its index.
    tearDown();

    // The device and its format are checked before the output is made, so a failure here creates
    // no file.
    std::unique_ptr<platform::AudioCapture> capture = parts_.capture ? parts_.capture() : nullptr;
    if (!capture)
        throw EncoderError("no input device");
    auto session = std::make_unique<Session>();
    session->format = capture->format();
    if (session->format.sampleRate <= 0 || session->format.channels <= 0)
        throw EncoderError("unsupported input format");
    std::unique_ptr<EncodedOutput> output = parts_.output ? parts_.output(path) : std::make_unique<EncodedOutput>(path);
    session->encoder = std::make_unique<AacFileEncoder>(std::move(output), session->format);
    // A negative limit counts as zero; 1.5 seconds at 48000 Hz gives 72000 frames.
    session->limitFrames = qint64(std::max(0.0, limitSeconds) * session->format.sampleRate);
    session->capture = std::move(capture);

    const quint64 serial = ++serial_;
    // Runs on the worker, so it only posts: a direct call would reach tearDown and have the worker
    // join itself.
    session->onWriteFailed = [this, serial] {
        QMetaObject::invokeMethod(
            this, [this, serial] { endedByItself(serial, VoiceEngineStop::failed); }, Qt::QueuedConnection);
    };
    Session *raw = session.get();
    session->worker = std::thread([raw] { raw->run(); });
    // In place before the capture starts, because takeSamples drops what arrives while session_ is
    // null. Moving the pointer leaves the Session where it is, so raw stays valid.
    session_ = std::move(session);

    const bool started = raw->capture->start([this](QByteArrayView pcm) { takeSamples(pcm); },
        [this, serial] {
            QMetaObject::invokeMethod(
                this, [this, serial] { endedByItself(serial, VoiceEngineStop::interrupted); }, Qt::QueuedConnection);
        });
    if (!started) {
        tearDown();
        throw EncoderError("the input device did not start");
    }
    if (parts_.inhibitor && !parts_.inhibitor->held())
        parts_.inhibitor->acquire(kActivityReason);
}

void CaptureVoiceRecorder::takeSamples(QByteArrayView pcm)
{
    if (!session_)
        return;
    Session &s = *session_;
    const int frameBytes = s.format.bytesPerFrame();
    qint64 frames = pcm.size() / frameBytes;
    const qint64 left = s.limitFrames - s.acceptedFrames;
    // With 320 frames left, a block of 512 is cut to 320; a block of exactly 320 also ends the
    // recording.
    const bool reachesLimit = frames >= left;
    if (reachesLimit)
        frames = std::max<qint64>(0, left);
    if (frames > 0) {
        s.push(QByteArray(pcm.data(), frames * frameBytes));
        s.acceptedFrames += frames;
    }
    if (!reachesLimit || s.limitReached)
        return;
    // The limit ran out: nothing more is taken, and the capture is ended on
    // the next turn of the event loop, not inside its own data callback.
    s.limitReached = true;
    const quint64 serial = serial_;
    QMetaObject::invokeMethod(
        this, [this, serial] { endedByItself(serial, VoiceEngineStop::limitReached); }, Qt::QueuedConnection);
}

void CaptureVoiceRecorder::endedByItself(quint64 serial, VoiceEngineStop reason)
{
    // A report of a recording that was stopped or replaced meanwhile.
    if (serial != serial_ || !session_)
        return;
    // Done before the handler is called, so it finds the engine idle and may start a new
    // recording.
    tearDown();
    if (onStoppedItself)
        onStoppedItself(reason);
}

double CaptureVoiceRecorder::currentTime() const
{
    if (!session_ || session_->format.sampleRate <= 0)
        return 0;
    // Counts accepted frames, which may be ahead of the encoder: 22050 frames at 44100 Hz read as
    // 0.5 s.
    return double(session_->acceptedFrames) / session_->format.sampleRate;
}

void CaptureVoiceRecorder::stop()
{
    tearDown();
}

void CaptureVoiceRecorder::tearDown()
{
    if (!session_)
        return;
    // Taken out first: a block delivered while the capture stops finds session_ null and is
    // dropped, and a nested call returns at once.
    std::unique_ptr<Session> session = std::move(session_);
    if (session->capture)
        session->capture->stop();
    // Drains the queue, the encoder and writes the index.
    session->close();
    // Released only after the worker is joined, so the inhibitor is still there while the file is
    // being finished.
    if (parts_.inhibitor)
        parts_.inhibitor->release();
}

std::optional<double> CaptureVoiceRecorder::duration(const QString &path) const
{
    const std::optional<platform::AudioFileInfo> info = platform::probeAudioFile(path);
    if (!info)
        return std::nullopt;
    return info->seconds;
}

} // namespace pellum
