/*
 * Drives the controller that turns a voice recording into a new note, with a scripted transcriber
 * and server, and tests two helpers apart: the split of a reply into title and text, and the
 * loading of a recording. A run goes from idle through preparing, perhaps a language choice,
 * transcribing, consent and sending to the preview, and a save returns it to idle. Problems end in
 * a notice, a permission stage or a failed-request stage. begin() works only from idle, so tests
 * reset between runs. Much of the work ends later, so tests wait for a stage.
 */
#include "voice/VoiceConvertController.h"

#include "ai/AIErrors.h"
#include "ai/VoiceNoteDraft.h"
#include "attachments/AttachmentFormat.h"
#include "attachments/AttachmentManager.h"
#include "attachments/AttachmentTestSupport.h"
#include "vault/AttachmentError.h"
#include "voice/VoiceConvertTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

using Kind = VoiceConvertStage::Kind;

// Takes the expected notice from the error class itself, so these checks test which error is shown
// and not its wording.
QString voiceText(VoiceConvertError::Kind kind)
{
    return VoiceConvertError(kind).description();
}

class VoiceConvertControllerTest : public test::VoiceConvertFixture { };

TEST_F(VoiceConvertControllerTest, BeginStartsOnlyFromIdleWithAKeyAVaultALiveNoteAndAnAudioType)
{
    // Each entry breaks one condition of an otherwise valid start. The id and the recording are
    // copies made for each pass, so changes to them vanish by themselves; changes to the fixture
    // have to be undone at the end of the loop body.
    const struct {
        const char *name;
        std::function<void(VoiceConvertControllerTest &, QString &, AttachmentMeta &)> arrange;
    } cases[] = {
        { "no AI key", [](auto &t, QString &, AttachmentMeta &) { t.polish->forgetKey(); } },
        { "vault locked", [](auto &t, QString &, AttachmentMeta &) { t.locked = true; } },
        { "note missing",
            [](auto &, QString &id, AttachmentMeta &) { id = u"9f0e0000-0000-4000-8000-000000000000"_s; } },
        { "note in the trash", [](auto &t, QString &id, AttachmentMeta &) { t.vault->setDeleted(id, true); } },
        { "image attachment", [](auto &, QString &, AttachmentMeta &m) { m.mime = u"image/jpeg"_s; } },
        { "no type", [](auto &, QString &, AttachmentMeta &m) { m.mime.clear(); } },
        { "recorder busy",
            [](auto &t, QString &, AttachmentMeta &) { t.controller->setRecorderBusy([] { return true; }); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString id = source;
        AttachmentMeta recording = meta;
        c.arrange(*this, id, recording);
        // Created after arrange(), so that it counts only the signals that begin() causes.
        QSignalSpy changes(controller.get(), &VoiceConvertController::stageChanged);
        controller->begin(id, recording);
        EXPECT_EQ(controller->stage(), VoiceConvertStage {});
        EXPECT_EQ(controller->sourceNoteID(), std::nullopt);
        EXPECT_EQ(changes.count(), 0);
        // Undo what the case changed.
        locked = false;
        controller->setRecorderBusy({});
        // Saving the key in the store is not enough here: the hint, which shows whether there is a
        // key, has to be read again as well.
        if (!polish->keyHint()) {
            KeychainAnthropicKeyStore(secure).save(test::kConvertKey);
            polish->refreshKeyHint();
        }
        // The trash case deletes the source note itself, because id starts out as source. Left
        // there, it would make the later cases pass for the wrong reason.
        if (vault->note(source)->deleted)
            vault->setDeleted(source, false);
    }
    // No refused start got as far as asking the transcriber for its languages.
    EXPECT_EQ(transcriber->languageQueries, 0);

    // A type with parameters and capitals is still audio; a second begin
    // while one runs, even for another note, changes nothing.
    AttachmentMeta spelled = meta;
    spelled.mime = u" Audio/MP4; codecs=mp4a"_s;
    // Keeps the transcription from ending, so the first run is surely still going when the second
    // begin() comes.
    transcriber->hold();
    controller->begin(source, spelled);
    EXPECT_NE(controller->stage().kind, Kind::idle);
    EXPECT_TRUE(controller->isShowing(source));
    const QString other = vault->createNote(u"Başka"_s, u"x"_s).id;
    controller->begin(other, meta);
    EXPECT_EQ(controller->sourceNoteID(), source);
    EXPECT_FALSE(controller->isShowing(other));
}

TEST_F(VoiceConvertControllerTest, EnglishAloneGoesStraightToTranscribingAndShowsTheTrimmedTranscript)
{
    // The gaps at both ends go, among them the line separator U+2028, while the spaces between the
    // words stay. The `true` beside the text has to reach both the stage and the transcript
    // unchanged.
    transcriber->result = { u"\n  alışveriş listesi süt al \u2028"_s, true };
    QSignalSpy stages(controller.get(), &VoiceConvertController::stageChanged);
    reachConsent();
    EXPECT_EQ(controller->stage(), VoiceConvertStage::consent(u"alışveriş listesi süt al"_s, true));
    EXPECT_EQ(transcriber->language, VoiceLanguage::english);
    EXPECT_EQ(transcriber->mime, meta.mime);
    EXPECT_EQ(transcriber->audio, QByteArray("audio"));
    EXPECT_EQ(loadedMeta, meta);
    EXPECT_EQ(transcriber->permissionRequests, 0);
    EXPECT_EQ(controller->transcript(), (VoiceTranscript { u"alışveriş listesi süt al"_s, true }));
    // preparing, transcribing(0), consent: no language was offered.
    EXPECT_EQ(stages.count(), 3);
    // Reaching consent has sent nothing to the server; the transcript leaves only with send().
    EXPECT_EQ(requestsSent(), 0u);
}

TEST_F(VoiceConvertControllerTest, LanguagesAndPermission)
{
    // Both languages, in the fixed order whatever the transcriber's.
    transcriber->languages = { VoiceLanguage::english, VoiceLanguage::turkish };
    controller->begin(source, meta);
    ASSERT_TRUE(waitFor(Kind::chooseLanguage));
    EXPECT_EQ(controller->stage().languages, (std::vector { VoiceLanguage::turkish, VoiceLanguage::english }));
    // With two languages on offer, the transcription waits for the choice.
    EXPECT_EQ(transcriber->runs, 0);
    controller->choose(VoiceLanguage::turkish);
    ASSERT_TRUE(waitFor(Kind::consent));
    EXPECT_EQ(transcriber->language, VoiceLanguage::turkish);
    // A choice outside the language stage is ignored: the stage stays at consent and no second run
    // starts.
    controller->choose(VoiceLanguage::english);
    EXPECT_EQ(controller->stage().kind, Kind::consent);
    controller->reset();

    // None: the notice of a device without recognition.
    transcriber->languages = {};
    controller->begin(source, meta);
    ASSERT_TRUE(waitFor(Kind::message));
    EXPECT_EQ(controller->stage().text, u"Konuşmayı metne çevirme bu cihazda yok."_s);
    controller->reset();

    // `now` is the permission found at the start and `answer` is what a request would bring. The
    // first row would be granted if asked, yet expects 0 requests: a permission already denied is
    // not asked for again.
    const struct {
        SpeechPermission now;
        SpeechPermission answer;
        Kind expected;
        int requests;
    } permissions[] = {
        { SpeechPermission::denied, SpeechPermission::granted, Kind::permissionDenied, 0 },
        { SpeechPermission::notDetermined, SpeechPermission::denied, Kind::permissionDenied, 1 },
        { SpeechPermission::notDetermined, SpeechPermission::granted, Kind::consent, 1 },
    };
    transcriber->languages = { VoiceLanguage::english };
    for (const auto &p : permissions) {
        // Puts both values into one number for the failure text: ten times the current permission
        // plus the answer.
        SCOPED_TRACE(int(p.now) * 10 + int(p.answer));
        transcriber->permission = p.now;
        transcriber->answer = p.answer;
        // The counter runs on from row to row, so it starts again at 0 for each.
        transcriber->permissionRequests = 0;
        controller->begin(source, meta);
        ASSERT_TRUE(waitFor(p.expected));
        EXPECT_EQ(transcriber->permissionRequests, p.requests);
        // Back to idle; without this the next begin() would be ignored.
        controller->reset();
    }
}

TEST_F(VoiceConvertControllerTest, ProgressFollowsOnlyItsOwnRunAndResetDropsTheLateText)
{
    // The last report is above the whole, and the stage must show it as 1.0.
    transcriber->progress = { 0.25, 0.5, 2.0 };
    transcriber->hold();
    controller->begin(source, meta);
    ASSERT_TRUE(test::waitUntil([&] { return controller->stage() == VoiceConvertStage::transcribing(1.0); }));

    controller->reset();
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
    ASSERT_TRUE(transcriber->stop);
    // The flag handed to the transcriber is set by reset(), which is how work that is still
    // running learns that it should end.
    EXPECT_TRUE(transcriber->stop->load());
    // Set after the reset and before the release, so this text can only arrive for a run that has
    // already been given up.
    transcriber->result = { u"geç gelen metin"_s, false };
    transcriber->release();
    QSignalSpy stages(controller.get(), &VoiceConvertController::stageChanged);
    // The condition is never true, so this waits the full 100 ms and gives a late result time to
    // show itself. The return value says nothing here and is left unused.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(stages.count(), 0);
    EXPECT_EQ(controller->transcript(), std::nullopt);
    EXPECT_EQ(controller->sourceNoteID(), std::nullopt);

    // A new run reports again from 0; the old run's reports are gone.
    transcriber->progress = { 0.4 };
    transcriber->hold();
    controller->begin(source, meta);
    ASSERT_TRUE(test::waitUntil([&] { return controller->stage() == VoiceConvertStage::transcribing(0.4); }));
    transcriber->release();
    ASSERT_TRUE(waitFor(Kind::consent));
    // The transcriber still has the late text as its result. The same words that were dropped for
    // the old run are accepted for the new one, so it is the run that decides and not the text.
    EXPECT_EQ(controller->stage().text, u"geç gelen metin"_s);
}

TEST_F(VoiceConvertControllerTest, AControllerGoneDuringTheRunIsLeftAlone)
{
    transcriber->progress = { 0.5 };
    transcriber->hold();
    controller->begin(source, meta);
    // Waits for the transcriber to be called, so that the controller goes away in the middle of a
    // run and not before it.
    ASSERT_TRUE(test::waitUntil([&] { return transcriber->runs == 1; }));
    // This is the smart pointer's reset, which destroys the controller, and not the controller's
    // own reset().
    controller.reset();
    ASSERT_TRUE(transcriber->stop);
    EXPECT_TRUE(transcriber->stop->load());
    // The late progress and the result find nobody (the sanitizers watch).
    transcriber->release();
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // The source note is still the only one.
    EXPECT_EQ(noteCount(), 1u);
}

TEST_F(VoiceConvertControllerTest, TranscriptChecksAndFailures)
{
    const struct {
        const char *name;
        // The limit applies to UTF-16 units after trimming: 40 000 pass and 40 001 do not. 39 999
        // letters and one surrogate pair make 40 001, so that case is refused although it has just
        // 40 000 characters.
        QString text;
        // At most one of the two functions is set in a case: this one throws while the recording
        // is loaded, the next one while it is transcribed. An empty function lets its step
        // succeed.
        std::function<void()> loadFails;
        std::function<void()> transcribeFails;
        VoiceConvertStage expected;
    } cases[] = {
        { "40 000 units", QString(40'000, u'a'), {}, {}, VoiceConvertStage::consent(QString(40'000, u'a'), false) },
        { "40 001 units", QString(40'001, u'a'), {}, {},
            VoiceConvertStage::message(voiceText(VoiceConvertError::Kind::tooLong)) },
        // One scalar outside the basic plane counts twice.
        { "39 999 and a pair", QString(39'999, u'a') + u"\U0001F600"_s, {}, {},
            VoiceConvertStage::message(voiceText(VoiceConvertError::Kind::tooLong)) },
        { "40 000 after trimming", u"  "_s + QString(40'000, u'a') + u"\n"_s, {}, {},
            VoiceConvertStage::consent(QString(40'000, u'a'), false) },
        { "only gaps", u" \n\t\u00A0"_s, {}, {}, VoiceConvertStage::message(u"Bu kayıtta konuşma bulunamadı."_s) },
        { "not uploaded yet", u"x"_s, [] { throw AttachmentException(AttachmentError::unavailable); }, {},
            VoiceConvertStage::message(u"Bu ses henüz yüklenmedi"_s) },
        { "damaged", u"x"_s, {}, [] { throw AttachmentException(AttachmentError::tampered); },
            VoiceConvertStage::message(u"Bu ses çözülemedi"_s) },
        { "too large", u"x"_s, [] { throw VoiceConvertError(VoiceConvertError::Kind::tooLong); }, {},
            VoiceConvertStage::message(u"Bu kayıt dönüştürme için çok uzun."_s) },
        { "recogniser incomplete", u"x"_s, {}, [] { throw VoiceConvertError(VoiceConvertError::Kind::incomplete); },
            VoiceConvertStage::message(voiceText(VoiceConvertError::Kind::incomplete)) },
        { "no text of its own", u"x"_s, {}, [] { throw std::runtime_error("decoder"); },
            VoiceConvertStage::message(u"Bu ses çözülemedi"_s) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transcriber->result = { c.text, false };
        loadFails = c.loadFails;
        transcriber->fail = c.transcribeFails;
        controller->begin(source, meta);
        // Both possible endings stop the wait, so a wrong outcome shows up in the comparison below
        // with its actual stage and does not just run out of time.
        ASSERT_TRUE(test::waitUntil([&] {
            const Kind k = controller->stage().kind;
            return k == Kind::consent || k == Kind::message;
        }));
        EXPECT_EQ(controller->stage(), c.expected);
        // A transcript is held only when consent is reached; after a notice, even the one for a
        // text that is too long, there is none.
        EXPECT_EQ(controller->transcript().has_value(), c.expected.kind == Kind::consent);
        controller->reset();
    }

    // A cancellation is never shown: the screen stays as it was.
    transcriber->fail = [] { throw CancellationError(); };
    controller->begin(source, meta);
    ASSERT_TRUE(test::waitUntil([&] { return transcriber->runs > 0; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    // Neither a notice nor idle: the stage is still the one set when the transcription began.
    EXPECT_EQ(controller->stage(), VoiceConvertStage::transcribing(0));
}

TEST_F(VoiceConvertControllerTest, SendTidiesAndSavingMakesTheEditedNoteBesideTheSource)
{
    transcriber->result = { u"Alışveriş\n\nsüt al"_s, false };
    reachPreview();
    EXPECT_EQ(requestsSent(), 1u);
    EXPECT_EQ(controller->stage(), VoiceConvertStage::preview(VoiceNoteDraft { u"Alışveriş"_s, u"süt al"_s }));

    const std::size_t before = noteCount();
    // The edited texts given here are saved, not the draft of the preview, and the spaces around
    // the title stay as typed.
    const std::optional<QString> id = controller->saveAsNewNote(u"  Liste "_s, u"süt al\nekmek"_s);
    ASSERT_TRUE(id);
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
    EXPECT_EQ(controller->sourceNoteID(), std::nullopt);
    ASSERT_EQ(noteCount(), before + 1);
    const std::optional<Note> made = vault->note(*id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->payload.title, u"  Liste "_s);
    EXPECT_EQ(made->payload.body, u"süt al\nekmek"_s);
    // The call names no notebook, yet the note gets one, while tags, pin and attachments start out
    // empty.
    EXPECT_EQ(made->payload.notebook, u"İş"_s);
    EXPECT_TRUE(made->payload.tags.isEmpty());
    EXPECT_FALSE(made->payload.pinned);
    EXPECT_TRUE(made->payload.attachments.empty());
    // Looks the note up in the store as well, and not just in the vault that made it.
    EXPECT_TRUE(store->item(*id).has_value());
    // Saving again outside the preview makes nothing.
    EXPECT_EQ(controller->saveAsNewNote(u"x"_s, u"y"_s), std::nullopt);
    EXPECT_EQ(noteCount(), before + 1);
}

TEST_F(VoiceConvertControllerTest, ASourceNoteGoneBeforeSendingOrSavingEndsWithItsNotice)
{
    const VoiceConvertStage gone = VoiceConvertStage::message(u"Kaynak not silindiği için yeni not oluşturulmadı."_s);
    reachConsent();
    vault->setDeleted(source, true);
    // The source note is checked within send() itself, before any request, so the stage can be
    // compared at once without a wait.
    controller->send();
    EXPECT_EQ(controller->stage(), gone);
    // The run keeps its source note while the notice is up, so the notice still belongs to that
    // note; the transcript is dropped.
    EXPECT_TRUE(controller->isShowing(source));
    EXPECT_EQ(controller->transcript(), std::nullopt);
    EXPECT_EQ(requestsSent(), 0u);
    controller->reset();

    // The note has to come back from the trash first, because begin() refuses a deleted one.
    vault->setDeleted(source, false);
    reachPreview();
    vault->setDeleted(source, true);
    const std::size_t before = noteCount();
    // The note was there when the request was sent, so saving has to check again. A refusal here
    // gives no id and makes no note.
    EXPECT_EQ(controller->saveAsNewNote(u"Başlık"_s, u"metin"_s), std::nullopt);
    EXPECT_EQ(controller->stage(), gone);
    EXPECT_TRUE(controller->isShowing(source));
    EXPECT_EQ(noteCount(), before);
}

TEST_F(VoiceConvertControllerTest, LockingDuringTheRequestEndsIdleWithoutAMessage)
{
    test::MessagesReply slow;
    // A pause of 200 ms per piece keeps the request open long enough for the lock to fall inside
    // it.
    slow.chunkDelay = std::chrono::milliseconds(200);
    server.scriptMessages(slow);
    reachConsent();
    controller->send();
    EXPECT_EQ(controller->stage().kind, Kind::sending);
    // Only the flag changes. The controller is not told, so it has to notice the lock by itself
    // and end without a notice.
    locked = true;
    ASSERT_TRUE(waitFor(Kind::idle));
    EXPECT_EQ(controller->sourceNoteID(), std::nullopt);
    // Begins after idle is reached, so a signal counted here could only come from something late.
    QSignalSpy stages(controller.get(), &VoiceConvertController::stageChanged);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(stages.count(), 0);

    // The application's own lock resets first; the request's end is dropped.
    locked = false;
    server.scriptMessages(slow);
    reachConsent();
    controller->send();
    controller->reset();
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
}

TEST_F(VoiceConvertControllerTest, AFailedRequestShowsItsTextAndKeepsTheTranscript)
{
    reachConsent();
    test::ScriptedReply refused;
    refused.status = 401;
    refused.body = R"({"type":"error","error":{"type":"authentication_error","message":"no"}})";
    server.script("POST", "/v1/messages", refused);
    controller->send();
    ASSERT_TRUE(waitFor(Kind::requestFailed));
    EXPECT_EQ(controller->stage().text, AnthropicError(AnthropicError::Kind::invalidKey).description());
    // The transcript is kept, so the text can be sent again without another transcription.
    EXPECT_TRUE(controller->transcript().has_value());

    test::MessagesReply hashes;
    // A reply of heading marks alone leaves neither title nor text, as the "###" case of the draft
    // test shows, so even a request that succeeds ends as failed.
    hashes.deltas = std::vector<std::string> { "###" };
    server.scriptMessages(hashes);
    // Goes straight back to consent with the kept transcript, in place of a whole new run.
    controller->setStage(VoiceConvertStage::consent(controller->transcript()->text, false));
    controller->send();
    ASSERT_TRUE(waitFor(Kind::requestFailed));
    EXPECT_EQ(controller->stage().text, u"Düzenleme yapılamadı."_s);
}

TEST_F(VoiceConvertControllerTest, ARefusedOrTooLongSaveStaysInThePreviewWithTheTypedTexts)
{
    reachPreview();
    const std::size_t before = noteCount();
    const QString typedTitle = u"Benim başlığım"_s;
    const QString typedText = u"Uzun uzun düzelttiğim metin"_s;

    files.refuse = true;
    EXPECT_EQ(controller->saveAsNewNote(typedTitle, typedText), std::nullopt);
    // The preview is built again from the typed texts, not from the draft it showed before, so a
    // failed save loses none of the user's edits.
    EXPECT_EQ(controller->stage(),
        VoiceConvertStage::preview(VoiceNoteDraft { typedTitle, typedText }, u"Not kaydedilemedi."_s));
    EXPECT_TRUE(controller->isShowing(source));
    EXPECT_EQ(noteCount(), before);

    // Too long to seal: the text can be shortened in place.
    files.refuse = false;
    const QString huge(800'000, u'a');
    EXPECT_EQ(controller->saveAsNewNote(typedTitle, huge), std::nullopt);
    EXPECT_EQ(controller->stage(),
        VoiceConvertStage::preview(VoiceNoteDraft { typedTitle, huge }, u"Bu kayıt dönüştürme için çok uzun."_s));
    EXPECT_EQ(noteCount(), before);

    // The same texts that were refused above now go through, with no reset or new request in
    // between: the preview stays usable after two failed saves.
    const std::optional<QString> id = controller->saveAsNewNote(typedTitle, typedText);
    ASSERT_TRUE(id);
    EXPECT_EQ(vault->note(*id)->payload.body, typedText);
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
    // Three attempts to save and still one request: saving does not send the text again.
    EXPECT_EQ(requestsSent(), 1u);
}

TEST(VoiceNoteDraftTest, FromReplyText)
{
    const struct {
        QString reply;
        std::optional<VoiceNoteDraft> expected;
    } cases[] = {
        { u"## Alışveriş\n\n- süt\n- ekmek"_s, VoiceNoteDraft { u"Alışveriş"_s, u"- süt\n- ekmek"_s } },
        { u"###"_s, std::nullopt },
        { u"\n\nmerhaba"_s, VoiceNoteDraft { u"merhaba"_s, QString() } },
        { u"# \u00A0# Başlık \r\nsatır bir\r\rsatır iki\n"_s,
            VoiceNoteDraft { u"Başlık"_s, u"satır bir\n\nsatır iki"_s } },
        { u" \n\t\n"_s, std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        EXPECT_EQ(VoiceNoteDraft::fromText(c.reply), c.expected);
    }
}

// ---- Loading the recording ---------------------------------------------------------

class LoadVoiceAttachmentTest : public ::testing::Test {
protected:
    // Encrypts known bytes into the very file where the rig keeps a stored attachment, so a load
    // can succeed without a download until a test damages that file. The folder has to exist
    // before the file is written.
    LoadVoiceAttachmentTest()
    {
        meta.id = u"0a1b2c3d-0000-4000-8000-00000000abcd"_s;
        meta.mime = u"audio/mp4"_s;
        meta.size = plain.size();
        QDir().mkpath(rig.folder);
        encryptAttachmentData(key, meta.id, plain, rig.file(meta.id));
        store = std::make_unique<LocalStore>(std::nullopt);
        vault = std::make_unique<Vault>(*store, key);
    }
    // Turns every expected outcome into one string, with a prefix that tells bytes, attachment
    // errors and conversion errors apart, so a test can compare it in a single line. Exceptions of
    // other types pass through to the test.
    std::string load(const AttachmentMeta &asked)
    {
        try {
            // The vault is handed over as a function that is asked during the load and returns
            // null while `locked` is set.
            const QByteArray bytes = test::awaitTask(
                loadVoiceAttachment(asked, *rig.manager, [this] { return locked ? nullptr : vault.get(); }));
            return "bytes:" + bytes.toStdString();
        } catch (const AttachmentException &e) {
            return "attachment:" + e.text().toStdString();
        } catch (const VoiceConvertError &e) {
            return "voice:" + e.description().toStdString();
        }
    }
    // The stored copy with one byte of its last chunk changed.
    static void damage(const QString &file)
    {
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
        QByteArray sealed = stored.readAll();
        // XOR with 0x40 flips one bit, so the byte is certain to change while the length stays the
        // same: 0x41 becomes 0x01.
        sealed[sealed.size() - 3] = char(sealed[sealed.size() - 3] ^ 0x40);
        // Reading everything has moved the position to the end; without this the changed bytes
        // would be added after the old ones.
        stored.seek(0);
        stored.write(sealed);
    }
    // Encrypts the plain bytes anew into a file of its own, so the result is good even after a
    // test has damaged the stored copy.
    std::string sealedCopy() const
    {
        const QString file = rig.dir.filePath(u"sealed"_s);
        encryptAttachmentData(key, meta.id, plain, file);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    std::size_t downloads() const
    {
        std::size_t n = 0;
        // find() == 0 means that the path begins with the prefix; uploads and other paths are not
        // counted.
        for (const test::RecordedRequest &r : rig.server.requests())
            n += r.method == "GET" && r.path.find("/api/attachments/") == 0 ? 1 : 0;
        return n;
    }

    test::StoreRig rig;
    SymmetricKey key = test::testDataKey();
    QByteArray plain = QByteArray("ses kaydının baytları");
    AttachmentMeta meta;
    // Declared before the vault that is built on it: members are destroyed in reverse order, so
    // the vault goes first.
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    bool locked = false;
};

TEST_F(LoadVoiceAttachmentTest, DecryptsInMemoryAndReportsEveryRefusal)
{
    EXPECT_EQ(load(meta), "bytes:" + plain.toStdString());
    // The stored copy was enough, so the server was not asked.
    EXPECT_EQ(downloads(), 0u);

    AttachmentMeta large = meta;
    // One byte over the limit. The stored file is still small, so the size stated in the meta is
    // what refuses it.
    large.size = VoiceConvertController::kLargestRecording + 1;
    EXPECT_EQ(load(large), "voice:Bu kayıt dönüştürme için çok uzun.");

    locked = true;
    EXPECT_EQ(load(meta), "attachment:" + AttachmentException(AttachmentError::locked).text().toStdString());
    locked = false;

    // A stored copy that does not open, and no copy on the server either.
    damage(rig.file(meta.id));
    EXPECT_EQ(load(meta), "attachment:" + AttachmentException(AttachmentError::tampered).text().toStdString());
}

TEST_F(LoadVoiceAttachmentTest, AStoredCopyThatDoesNotOpenIsFetchedOnceMore)
{
    rig.server.seedAttachment(rig.email, meta.id.toStdString(), sealedCopy());
    damage(rig.file(meta.id));
    // Drops the requests made so far, so that the count below belongs to the load alone.
    rig.server.clearRequests();
    EXPECT_EQ(load(meta), "bytes:" + plain.toStdString());
    EXPECT_GE(downloads(), 1u);

    // The server's copy is damaged too: one more fetch, then the failure.
    const std::string good = sealedCopy();
    std::string bad = good;
    bad[bad.size() - 3] = char(bad[bad.size() - 3] ^ 0x40);
    rig.server.seedAttachment(rig.email, meta.id.toStdString(), bad);
    // The same XOR twice would bring the good byte back, so the failure expected below also shows
    // that the load above replaced the damaged stored copy with the server's.
    damage(rig.file(meta.id));
    rig.server.clearRequests();
    EXPECT_EQ(load(meta), "attachment:" + AttachmentException(AttachmentError::tampered).text().toStdString());
    const std::size_t once = downloads();
    EXPECT_GE(once, 1u);
    rig.server.clearRequests();
    EXPECT_EQ(load(meta), "attachment:" + AttachmentException(AttachmentError::tampered).text().toStdString());
    // Loading again after a failure makes the same number of downloads: the attempt before neither
    // blocks a new fetch nor adds further ones.
    EXPECT_EQ(downloads(), once);
}

} // namespace
} // namespace pellum
