/*
 * Lets the tests reach private members of the voice classes through small static templates that
 * hold no state of their own. A test passes its object, by pointer in the view tests; in() yields
 * the object, and the accessor then calls one method or reads one field of it. The return type
 * tells what comes back: decltype(auto) passes on exactly what the method returns, auto * copies a
 * raw pointer, and const auto & refers to the live field.
 */
#pragma once

// What the tests look at inside the classes of src/voice/ (see
// support/TestObject.h): each such class names VoiceTestAccess its friend.

#include "support/TestObject.h"

#include <QMap>
#include <QString>

#include <utility>

namespace pellum {

// Declarations are enough here: the accessors are templates, so their bodies are checked against a
// class only where a test calls them. Such a test must include the full header of the class
// itself.
class CaptureVoiceRecorder;
class MediaVoicePlayer;
class VoiceConvertSheet;
class VoiceNoticeBanner;
class VoicePlaybackBar;
class VoicePlayerController;
class VoiceRecorderController;
class VoiceRecordingBar;

// Friendship is not inherited, so the accessors must stand in this very struct. Moved into
// TestObjectAccess or into a struct derived from this one, they would lose access to the private
// members.
struct VoiceTestAccess : TestObjectAccess {
    // CaptureVoiceRecorder
    static decltype(auto) isRecording(TestObject<CaptureVoiceRecorder> auto &&recorder)
    {
        return in(recorder).isRecording();
    }
    static decltype(auto) holdsActivity(TestObject<CaptureVoiceRecorder> auto &&recorder)
    {
        return in(recorder).holdsActivity();
    }

    // MediaVoicePlayer
    static decltype(auto) isLoaded(TestObject<MediaVoicePlayer> auto &&player) { return in(player).isLoaded(); }
    static decltype(auto) isReady(TestObject<MediaVoicePlayer> auto &&player) { return in(player).isReady(); }

    // VoiceConvertSheet
    static decltype(auto) retry(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).retry(); }
    // The parts of the current screen, for tests and shots; none when the
    // screen has no such part.
    static auto *cancelButton(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).cancel_; }
    // The pointer is the field's value at the time of the call. After a change of screen, fetch it
    // again instead of keeping the old one.
    static auto *strongButton(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).strong_; }
    static const auto &languageButtons(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).languages_; }
    static auto *progressBar(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).progress_; }
    static auto *captionLabel(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).caption_; }
    static auto *transcriptBox(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).transcript_; }
    static auto *warningNotice(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).warning_; }
    // "İngilizce olarak yazıya döküldü" over an English transcript.
    static auto *languageNote(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).languageNote_; }
    static auto *bodyLabel(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).body_; }
    static auto *dangerLabel(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).danger_; }
    static auto *titleField(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).title_; }
    static auto *textEditor(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).text_; }

    // VoicePlayerController
    static decltype(auto) setProblems(
        TestObject<VoicePlayerController> auto &&controller, const QMap<QString, QString> &problems)
    {
        return in(controller).setProblems(problems);
    }
    // This is a reference to the field and not a snapshot, so a test that compares before and
    // after must make its own copy first.
    static const auto &knownDurations(TestObject<VoicePlayerController> auto &&controller)
    {
        return in(controller).knownDurations_;
    }
    // The pack takes whatever arguments handleEvent() has and keeps their value category, so a
    // temporary arrives as an rvalue and can be moved from.
    static decltype(auto) handleEvent(TestObject<VoicePlayerController> auto &&controller, auto &&...args)
    {
        return in(controller).handleEvent(std::forward<decltype(args)>(args)...);
    }

    // VoiceRecorderController
    static const auto &owner(TestObject<VoiceRecorderController> auto &&controller) { return in(controller).owner_; }
    static decltype(auto) recordingFile(TestObject<VoiceRecorderController> auto &&controller)
    {
        return in(controller).recordingFile();
    }

    // VoiceRecordingBar
    static decltype(auto) showsSaving(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).showsSaving(); }
    // isTicking() and tick() exist again for VoicePlaybackBar below. The TestObject constraint on
    // the argument selects the right one, so a new overload needs a constraint too.
    static decltype(auto) isTicking(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).isTicking(); }
    static decltype(auto) tick(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).tick(); }

    // VoiceNoticeBanner
    static decltype(auto) text(TestObject<VoiceNoticeBanner> auto &&banner) { return in(banner).text(); }
    static auto *closeButton(TestObject<VoiceNoticeBanner> auto &&banner) { return in(banner).close_; }

    // VoicePlaybackBar
    static const auto &meta(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).meta_; }
    static auto *playButton(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).play_; }
    static auto *trashButton(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).trash_; }
    // "Nota dönüştür"; none without a conversion or when the note is locked.
    static auto *convertButton(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).convert_; }
    static decltype(auto) playSymbol(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).playSymbol(); }
    static decltype(auto) isTicking(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).isTicking(); }
    static decltype(auto) tick(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).tick(); }
    // Reaches the deletion without going through confirmation(), so that a test can change the
    // state of the vault first and see how the deletion itself fares.
    static decltype(auto) deleteRecording(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).deleteRecording(); }
    // The open confirmation, if any.
    static auto *confirmation(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).confirm_.data(); }
};

} // namespace pellum
