/*
 * Finds a complete US English model on disk and runs pocketsphinx on blocks of samples with it. A
 * decoder takes a process-wide mutex before it touches the library and keeps it until its
 * destructor has freed everything. A flag tracks whether an utterance is open: begin sets it,
 * process and end require it, and segments reads the result afterwards. Failures of the library
 * and calls out of order both surface as SpeechDecodeError.
 */
#include "platform/desktop/SpeechDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

#include <pocketsphinx.h>

namespace pellum::platform {

namespace {

// Every decoder sets the library's one log destination when it starts
// and closes the previous one: two at once would write to a closed file.
std::mutex &decoderLock()
{
    static std::mutex lock;
    return lock;
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// Gives a model only when every needed file is present, so a partly installed folder is passed
// over here instead of failing later in ps_init.
std::optional<SpeechModel> modelIn(const QString &folder)
{
    const QDir dir(folder);
    SpeechModel model { dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("en-us.lm.bin")),
        dir.filePath(QStringLiteral("cmudict-en-us.dict")) };
    const QDir acoustic(model.acousticModel);
    for (const char *name : { "mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict" })
        if (!isFile(acoustic.filePath(QLatin1String(name))))
            return std::nullopt;
    // The mixture weights come whole or in their compressed form.
    if (!isFile(acoustic.filePath(QStringLiteral("sendump")))
        && !isFile(acoustic.filePath(QStringLiteral("mixture_weights"))))
        return std::nullopt;
    if (!isFile(model.languageModel) || !isFile(model.dictionary))
        return std::nullopt;
    return model;
}

} // namespace

std::optional<SpeechModel> findEnglishSpeechModel()
{
    QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
        QStringLiteral("pocketsphinx/model/en-us"), QStandardPaths::LocateDirectory);
    // Where the distribution puts it, also when the data folders of this
    // session leave it out.
    const QString installed = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    // Avoids checking the same folder twice when the data folders already list it.
    if (!folders.contains(installed))
        folders.append(installed);
    for (const QString &folder : folders)
        if (auto model = modelIn(folder))
            return model;
    return std::nullopt;
}

struct SpeechDecoder::Private {
    // Declared first, so it is unlocked last, after the destructor body has freed the decoder. The
    // mutex is not recursive: the thread that owns a decoder must destroy it before making
    // another, and must be the one to destroy it.
    std::unique_lock<std::mutex> hold { decoderLock() };
    cmd_ln_t *config = nullptr;
    ps_decoder_t *decoder = nullptr;
    bool inUtterance = false;

    // Also runs when the SpeechDecoder constructor throws, because d is complete by then; either
    // pointer may still be null.
    ~Private()
    {
        if (decoder && inUtterance)
            ps_end_utt(decoder);
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

SpeechDecoder::SpeechDecoder(const SpeechModel &model)
    : d(std::make_unique<Private>())
{
    // Named variables keep the encoded paths alive while cmd_ln_init reads the raw pointers; the
    // null pointer ends its variadic list.
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    d->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
        dict.constData(), "-logfn", "/dev/null", static_cast<const char *>(nullptr));
    if (!d->config)
        throw SpeechDecodeError("configuration");
    d->decoder = ps_init(d->config);
    if (!d->decoder)
        throw SpeechDecodeError("model");
}

SpeechDecoder::~SpeechDecoder() = default;

void SpeechDecoder::begin()
{
    if (d->inUtterance || ps_start_utt(d->decoder) < 0)
        throw SpeechDecodeError("start");
    d->inUtterance = true;
}

void SpeechDecoder::process(const std::int16_t *samples, std::size_t count)
{
    // The count is in samples, not bytes. The two FALSE arguments ask for the search to run now
    // and say that this block is not the whole utterance.
    if (!d->inUtterance || ps_process_raw(d->decoder, samples, count, FALSE, FALSE) < 0)
        throw SpeechDecodeError("process");
}

void SpeechDecoder::end()
{
    if (!d->inUtterance)
        throw SpeechDecodeError("end");
    // Cleared before the call, so a failed end is not repeated by the destructor.
    d->inUtterance = false;
    if (ps_end_utt(d->decoder) < 0)
        throw SpeechDecodeError("end");
}

std::vector<SpeechSegment> SpeechDecoder::segments() const
{
    std::vector<SpeechSegment> out;
    // ps_seg_next frees the iterator when it reaches the end, so leaving this loop early would
    // need ps_seg_free. Both frames are inclusive: 0 to 49 is 50 frames, half a second.
    for (ps_seg_t *segment = ps_seg_iter(d->decoder); segment; segment = ps_seg_next(segment)) {
        int first = 0;
        int last = 0;
        ps_seg_frames(segment, &first, &last);
        const char *word = ps_seg_word(segment);
        out.push_back(SpeechSegment { word ? std::string(word) : std::string(), first, last });
    }
    return out;
}

} // namespace pellum::platform
