/*
 * Records from the system's default input through a QAudioSource and passes the raw bytes on.
 * defaultAudioCapture settles the format first, and DeviceCapture holds it both in Qt's terms and
 * as a PcmFormat. start opens a fresh source and connects two signals: readyRead reaches onData
 * through drain, and a stop with an error reaches onLost through lost. The source is the context
 * object of both connections, so they end with it.
 */
#include "platform/desktop/AudioCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>

namespace pellum::platform {

AudioCapture::~AudioCapture() = default;

namespace {

class DeviceCapture final : public AudioCapture {
public:
    DeviceCapture(const QAudioDevice &device, const QAudioFormat &format)
        : device_(device)
        , qtFormat_(format)
    {
        format_.sampleRate = format.sampleRate();
        format_.channels = format.channelCount();
        switch (format.sampleFormat()) {
        case QAudioFormat::Int32:
            format_.sample = PcmFormat::Sample::int32;
            break;
        case QAudioFormat::Float:
            format_.sample = PcmFormat::Sample::float32;
            break;
        // defaultAudioCapture has already replaced UInt8 and Unknown, so what arrives here from it
        // is Int16.
        default:
            format_.sample = PcmFormat::Sample::int16;
            break;
        }
    }
    ~DeviceCapture() override { stop(); }

    PcmFormat format() const override { return format_; }

    bool start(std::function<void(QByteArrayView)> onData, std::function<void()> onLost) override
    {
        // A second start drops the earlier source and its callbacks before it opens another.
        stop();
        source_ = std::make_unique<QAudioSource>(device_, qtFormat_);
        QIODevice *io = source_->start();
        if (!io || source_->error() != QAudio::NoError) {
            source_.reset();
            return false;
        }
        io_ = io;
        // The callbacks are stored only once the source runs; after a failed start both stay
        // empty, as stop left them.
        onData_ = std::move(onData);
        onLost_ = std::move(onLost);
        QObject::connect(io, &QIODevice::readyRead, source_.get(), [this] { drain(); });
        QObject::connect(source_.get(), &QAudioSource::stateChanged, source_.get(), [this](QAudio::State state) {
            // A stop without an error is no loss and is not reported.
            if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
                lost();
        });
        return true;
    }

    void stop() override
    {
        onData_ = nullptr;
        onLost_ = nullptr;
        io_ = nullptr;
        if (source_) {
            // Stopping emits a last state change; nothing listens any more.
            std::unique_ptr<QAudioSource> source = std::move(source_);
            QObject::disconnect(source.get(), nullptr, nullptr, nullptr);
            source->stop();
        }
    }

private:
    void drain()
    {
        if (!io_ || !onData_)
            return;
        // Takes everything buffered at once, so one onData call may carry many frames.
        const QByteArray bytes = io_->readAll();
        if (!bytes.isEmpty())
            onData_(QByteArrayView(bytes));
    }

    void lost()
    {
        // The handler runs from a local: a handler that calls stop, which clears onLost_, does not
        // destroy the function it is running in. source_ itself stays until the next stop or
        // start.
        std::function<void()> handler = std::move(onLost_);
        onData_ = nullptr;
        if (handler)
            handler();
    }

    QAudioDevice device_;
    QAudioFormat qtFormat_;
    PcmFormat format_;
    std::unique_ptr<QAudioSource> source_;
    // Owned by source_, only borrowed here; stop sets it to null before the source goes.
    QIODevice *io_ = nullptr;
    std::function<void(QByteArrayView)> onData_;
    std::function<void()> onLost_;
};

} // namespace

std::unique_ptr<AudioCapture> defaultAudioCapture()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return nullptr;
    QAudioFormat wanted;
    wanted.setSampleRate(44100);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    // PcmFormat has no 8-bit sample, so only the sample type is changed: a preferred UInt8 at
    // 48000 Hz in stereo becomes Int16 at the same rate, 4 bytes a frame.
    if (format.sampleFormat() == QAudioFormat::UInt8 || format.sampleFormat() == QAudioFormat::Unknown)
        format.setSampleFormat(QAudioFormat::Int16);
    if (format.sampleRate() <= 0 || format.channelCount() <= 0)
        return nullptr;
    return std::make_unique<DeviceCapture>(device, format);
}

} // namespace pellum::platform
