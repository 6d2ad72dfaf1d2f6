#pragma once

// Offline speech recognition of 16 kHz mono 16-bit samples with
// pocketsphinx, and the search for its model files. The library is not
// thread-safe and keeps its log destination process-wide: one decoder
// exists at a time in the process (a second one waits for the first to
// go), and each one is used on one thread only.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellum::platform {

class SpeechDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The three parts of a model: the acoustic model's folder, the language
// model and the pronunciation dictionary.
struct SpeechModel {
    QString acousticModel;
    QString languageModel;
    QString dictionary;
};

// The US English model as the distribution installs it, looked for under
// "pocketsphinx/model/en-us" of every data folder of the system (the user's
// own first); none when no folder holds all of its files.
std::optional<SpeechModel> findEnglishSpeechModel();

// One recognised word or filler with its first and last frame (inclusive),
// 100 frames a second from the start of the utterance.
struct SpeechSegment {
    std::string word;
    int firstFrame = 0;
    int lastFrame = 0;
};

class SpeechDecoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFramesPerSecond = 100;

    // Loads the model; the library's messages go to the null device.
    // Throws SpeechDecodeError.
    explicit SpeechDecoder(const SpeechModel &model);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // One utterance: begin, any number of blocks, end; then its segments.
    // Each throws SpeechDecodeError.
    void begin();
    void process(const std::int16_t *samples, std::size_t count);
    void end();
    // The best path of the ended utterance, fillers included; empty when
    // nothing was recognised.
    std::vector<SpeechSegment> segments() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pellum::platform
