// Speech to text on the device:
//   ratio transcribe-60s   decoding, windows and recognition of a 60 s m4a
//                          of English speech (espeak-ng sentences through
//                          the recording engine's encoder) against
//                          pocketsphinx_continuous -infile on the same audio
//                          as a 16 kHz WAV, with the same model, less the
//                          tool's start-up; the two transcripts must agree
//                          on at least half of the words (one engine and
//                          model: only the audio paths differ)
//   ratio decode-10min     decoding a 10-minute m4a of the recorder to
//                          16 kHz mono floats in memory against
//                          ffmpeg -i … -ar 16000 -ac 1 -f f32le on it, less
//                          ffmpeg's start-up
#include "BenchSupport.h"

#include "platform/desktop/SpeechDecoder.h"
#include "voice/AacFileEncoder.h"
#include "voice/OnDeviceVoiceTranscriber.h"
#include "voice/VoiceAudioDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

using namespace pellum;

namespace {

const char *const kText
    = "Yesterday I went to the market to buy some fresh bread, milk and a few apples. "
      "The weather was nice, so I walked along the river and met an old friend from school. "
      "We talked about our families, our work and the books we have been reading this year. "
      "She told me that she is moving to a new city next month to start a different job. "
      "I think that is a brave decision, and I hope she will be happy there. "
      "After that I went home, cooked dinner and called my brother to ask about his plans for the weekend. "
      "Tomorrow morning I have to remember to call the doctor about the results of the test. "
      "In the afternoon there is a meeting at the office, and I need to prepare a short report before it starts. "
      "Please send me the numbers for the last three months as soon as you can. "
      "If the train is late again, I will take the bus and write the report on the way.";

std::string quoted(const QString &path)
{
    return "'" + path.toStdString() + "'";
}

bool run(const std::string &command)
{
    if (bench::timeCommand(command) < 0) {
        bench::fail("failed: " + command);
        return false;
    }
    return true;
}

QStringList wordsOf(const QString &text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// The word error rate of `heard` against `reference`: word insertions,
// deletions and substitutions over the reference's word count.
double wordErrorRate(const QStringList &reference, const QStringList &heard)
{
    if (reference.isEmpty())
        return 1;
    std::vector<qsizetype> row(static_cast<std::size_t>(heard.size()) + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[static_cast<std::size_t>(j)] = j;
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const qsizetype above = row[uj];
            row[uj] = std::min({ row[uj] + 1, row[uj - 1] + 1,
                diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return static_cast<double>(row.back()) / static_cast<double>(reference.size());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Interleaved 16-bit mono PCM at 44.1 kHz into an m4a, as the recorder does.
bool encode(const QString &rawPath, const QString &m4aPath)
{
    const QByteArray pcm = readAll(rawPath);
    if (pcm.isEmpty())
        return false;
    try {
        AacFileEncoder encoder(std::make_unique<EncodedOutput>(m4aPath), platform::PcmFormat {});
        constexpr qsizetype kChunk = 4410 * 2;
        for (qsizetype at = 0; at < pcm.size(); at += kChunk)
            if (!encoder.write(QByteArrayView(pcm.constData() + at, std::min(kChunk, pcm.size() - at))))
                return false;
        return encoder.finish();
    } catch (const std::exception &e) {
        bench::fail(std::string("encoder: ") + e.what());
        return false;
    }
}

// `seconds` of espeak-ng speech at 44.1 kHz, 16-bit mono, into an m4a.
bool makeSpeech(const QString &root, int seconds, const QString &m4a)
{
    const QString spoken = root + QStringLiteral("/spoken.wav");
    const QString raw = root + QStringLiteral("/speech.s16");
    if (!QFile::exists(spoken) && !run("espeak-ng -w " + quoted(spoken) + " \"" + kText + "\""))
        return false;
    // The paragraph lasts about a minute: repeated as often as needed.
    const int repeats = seconds / 40 + 1;
    return run("sox " + quoted(spoken) + " -r 44100 -c 1 -b 16 -e signed-integer -t raw " + quoted(raw) + " repeat "
               + std::to_string(repeats) + " trim 0 " + std::to_string(seconds))
        && encode(raw, m4a);
}

void transcribeFigure(const QString &root)
{
    const std::optional<platform::SpeechModel> model = platform::findEnglishSpeechModel();
    if (!model) {
        bench::fail("the English speech model is not installed");
        return;
    }
    const QString m4a = root + QStringLiteral("/speech-60s.m4a");
    const QString wav = root + QStringLiteral("/speech-60s-16k.wav");
    if (!makeSpeech(root, 60, m4a)
        || !run("ffmpeg -nostdin -y -v error -i " + quoted(m4a) + " -ar 16000 -ac 1 -c:a pcm_s16le " + quoted(wav)))
        return;
    const QByteArray audio = readAll(m4a);
    const std::string baseline = "pocketsphinx_continuous -infile " + quoted(wav) + " -hmm "
        + quoted(model->acousticModel) + " -lm " + quoted(model->languageModel) + " -dict " + quoted(model->dictionary)
        + " -logfn /dev/null";

    // The tool's transcript is kept from its rounds: it is not run again for it.
    std::string heardByBaseline;
    // The tool's start-up: the same program printing its usage.
    const double startup = bench::startupMs("{ pocketsphinx_continuous -h || true; }");
    const OnDeviceVoiceTranscriber transcriber;
    const VoiceStopFlag stop = std::make_shared<std::atomic<bool>>(false);
    QString heard;
    const bench::Interleaved figure = bench::interleave(
        "transcribe-60s", 3,
        [&] {
            return bench::wallMs([&] {
                try {
                    heard
                        = transcriber
                              .transcribeNow(audio, QStringLiteral("audio/mp4"), VoiceLanguage::english, nullptr, stop)
                              .text;
                } catch (const std::exception &e) {
                    bench::fail(std::string("transcription: ") + e.what());
                    return false;
                }
                return !heard.isEmpty();
            });
        },
        [&] {
            const double ms = bench::lessStartup("transcribe-60s", bench::timeCommand(baseline, &heardByBaseline), startup);
            if (ms >= 0 && heardByBaseline.empty()) {
                bench::fail("pocketsphinx_continuous heard nothing");
                return -1.0;
            }
            return ms;
        });
    if (!std::isfinite(figure.ratio()))
        return;
    const double errors = wordErrorRate(wordsOf(QString::fromStdString(heardByBaseline)), wordsOf(heard));
    std::printf("transcribe-60s: ours and pocketsphinx_continuous differ in %.1f %% of the words\n", errors * 100);
    // Synthetic speech trips both decoders in places (they disagree on about
    // a third of the words here); half the words apart is a broken audio
    // path, not another reading of a hard passage.
    if (errors > 0.5) {
        std::fprintf(stderr, "transcribe-60s: ours heard: %s\npocketsphinx_continuous heard: %s\n",
            heard.left(600).toUtf8().constData(), heardByBaseline.substr(0, 600).c_str());
        bench::fail("transcribe-60s: the transcripts differ in " + std::to_string(errors * 100) + " % of the words");
        return;
    }
    std::printf("transcribe-60s: ours %.0f ms (%lld words), pocketsphinx_continuous %.0f ms\n", figure.ours,
        static_cast<long long>(heard.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()), figure.baseline);
    bench::printRatio("transcribe-60s", figure);
}

void decodeFigure(const QString &root)
{
    const QString m4a = root + QStringLiteral("/speech-10min.m4a");
    if (!makeSpeech(root, 600, m4a))
        return;
    const std::string baseline
        = "ffmpeg -nostdin -y -v error -i " + quoted(m4a) + " -ar 16000 -ac 1 -f f32le /dev/null";
    const double startup = bench::startupMs("ffmpeg -version");
    std::int64_t samples = 0;
    const bench::Interleaved figure = bench::interleave(
        "decode-10min", 7,
        [&] {
            return bench::wallMs([&] {
                try {
                    VoiceAudioDecoder decoder(readAll(m4a), QStringLiteral("audio/mp4"));
                    samples = 0;
                    for (std::vector<float> block = decoder.read(); !block.empty(); block = decoder.read())
                        samples += std::int64_t(block.size());
                } catch (const std::exception &e) {
                    bench::fail(std::string("decoding: ") + e.what());
                    return false;
                }
                // Ten minutes at 16 kHz, give or take the encoder's padding.
                return std::abs(samples - 9600000) < 16000;
            });
        },
        [&] { return bench::lessStartup("decode-10min", bench::timeCommand(baseline), startup); });
    std::printf("decode-10min: ours %.1f ms (%lld samples), ffmpeg %.1f ms\n", figure.ours,
        static_cast<long long>(samples), figure.baseline);
    bench::printRatio("decode-10min", figure);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid()) {
        bench::fail("no work folder");
        return bench::finish();
    }
    transcribeFigure(root.path());
    decodeFigure(root.path());
    return bench::finish();
}
