/*
 * Drives a conversion controller through its stages and checks which widgets the sheet shows for
 * each, from the language choice and the progress bar to the consent, the preview and the failure
 * screens. The fixture attaches the sheet to a host widget for the source note, so a call to
 * begin() opens it there and a return to the idle stage closes it. Clicks and keys on the sheet go
 * back to the controller, whose stage, transcript and count of sent requests are then compared.
 * Stages that are awkward to reach, such as a failed request, are set directly. The last test
 * starts the conversion from the playback bar instead.
 */
#include "voice/VoiceConvertSheet.h"
#include "voice/VoiceTestAccess.h"

#include "app/ui/Callout.h"
#include "voice/VoiceConvertTestSupport.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

using Kind = VoiceConvertStage::Kind;

// The sheet of the conversion over a host that stands for one note's editor.
class VoiceConvertSheetTest : public test::VoiceConvertFixture {
protected:
    VoiceConvertSheetTest()
    {
        host.resize(800, 600);
        host.show();
        // The callback counts successful saves only: a refused save leaves the count at 0, and the
        // retry that succeeds brings it to 1.
        controller->attachSheet(&host, source, [this] { ++saved; });
    }
    // The members of this class are destroyed before the base's controller. Ending the conversion
    // here lets the sheet close while the host and the counter used by the callback still exist.
    ~VoiceConvertSheetTest() override { controller->reset(); }

    VoiceConvertSheet *sheet() const { return host.findChild<VoiceConvertSheet *>(); }
    // Hidden sheets are passed over, so null means that the user sees none, even if a closed one
    // is still a child of the host.
    VoiceConvertSheet *visibleSheet() const
    {
        for (VoiceConvertSheet *s : host.findChildren<VoiceConvertSheet *>())
            if (s->isVisible())
                return s;
        return nullptr;
    }
    void escape(QWidget *target) { QTest::keyClick(target, Qt::Key_Escape); }
    // A missing button gives an empty text, so a comparison fails with a message instead of
    // crashing the test.
    static QString label(QAbstractButton *b) { return b ? b->text() : QString(); }

    QWidget host;
    int saved = 0;
};

TEST_F(VoiceConvertSheetTest, OpensOnlyOverTheSourceNotesEditorAndClosesWhenIdle)
{
    QWidget other;
    other.show();
    const QString otherID = vault->createNote(u"Başka"_s, u"x"_s).id;
    // A second note with its own host, there to show that a stage change opens the sheet only
    // where the note matches.
    controller->attachSheet(&other, otherID, [] {});

    // Two languages make the controller stop and ask. With a single one there is no question and
    // recognition starts at once.
    transcriber->languages = { VoiceLanguage::turkish, VoiceLanguage::english };
    controller->begin(source, meta);
    ASSERT_TRUE(waitFor(Kind::chooseLanguage));
    VoiceConvertSheet *shown = visibleSheet();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isModal());
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown->size(), QSize(560, 560));
    EXPECT_EQ(other.findChild<VoiceConvertSheet *>(), nullptr);
    EXPECT_EQ(VoiceTestAccess::bodyLabel(shown)->text(), u"Kayıt hangi dilde?"_s);
    ASSERT_EQ(VoiceTestAccess::languageButtons(shown).size(), 2u);
    EXPECT_EQ(label(VoiceTestAccess::languageButtons(shown)[0]), u"Türkçe"_s);
    EXPECT_EQ(label(VoiceTestAccess::languageButtons(shown)[1]), u"English"_s);

    // A dismissal by the system is refused; only the controller closes it.
    shown->close();
    EXPECT_TRUE(shown->isVisible());
    // The buttons follow the order of the offered languages, so index 1 is English, and that is
    // the language the transcriber must receive.
    VoiceTestAccess::languageButtons(shown)[1]->click();
    ASSERT_TRUE(waitFor(Kind::consent));
    EXPECT_EQ(transcriber->language, VoiceLanguage::english);
    controller->reset();
    EXPECT_EQ(visibleSheet(), nullptr);
}

TEST_F(VoiceConvertSheetTest, ProgressBarMovesAndTheScreenEndsWithTheTranscript)
{
    // The hold has to come before begin(): without it the stage could move on to the consent
    // before the wait below sees the last progress value, 0.6.
    transcriber->hold();
    transcriber->progress = { 0.3, 0.6 };
    controller->begin(source, meta);
    ASSERT_TRUE(test::waitUntil([&] { return controller->stage() == VoiceConvertStage::transcribing(0.6); }));
    VoiceConvertSheet *shown = visibleSheet();
    ASSERT_TRUE(shown);
    // A guarded pointer, because the bar may be deleted when the screen changes. It then turns
    // null, where a plain pointer would dangle in the wait further down.
    QPointer<QProgressBar> bar = VoiceTestAccess::progressBar(shown);
    ASSERT_TRUE(bar);
    // A maximum of 0 would make Qt draw a busy indicator with no position, and would also spoil
    // the division below.
    EXPECT_GT(bar->maximum(), 0);
    // Exact equality holds when the bar's range can express the fraction as a whole number: with a
    // maximum of 1000, for example, a value of 600 gives 600 / 1000, the same double as 0.6.
    EXPECT_EQ(double(bar->value()) / bar->maximum(), 0.6);
    EXPECT_EQ(VoiceTestAccess::captionLabel(shown)->text(), u"Metne çevriliyor…"_s);
    EXPECT_EQ(label(VoiceTestAccess::cancelButton(shown)), u"Vazgeç"_s);

    transcriber->release();
    ASSERT_TRUE(waitFor(Kind::consent));
    // The sheet gives up the bar at once, but the widget itself may linger until events are
    // processed. Hence the wait that accepts either a deleted or a hidden bar.
    EXPECT_EQ(VoiceTestAccess::progressBar(shown), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return bar.isNull() || !bar->isVisible(); }));
    ASSERT_TRUE(VoiceTestAccess::transcriptBox(shown));
    EXPECT_EQ(VoiceTestAccess::transcriptBox(shown)->toPlainText(), u"alışveriş listesi süt al"_s);
    EXPECT_TRUE(VoiceTestAccess::transcriptBox(shown)->isReadOnly());
}

TEST_F(VoiceConvertSheetTest, ConsentWarnsOnlyWhenPartsMayBeMissingAndEscapeForgetsTheTranscript)
{
    reachConsent();
    VoiceConvertSheet *shown = visibleSheet();
    ASSERT_TRUE(shown);
    // Without missing parts the notice does not exist at all, unlike the preview's danger label,
    // which exists but is hidden.
    EXPECT_EQ(VoiceTestAccess::warningNotice(shown), nullptr);
    EXPECT_EQ(label(VoiceTestAccess::cancelButton(shown)), u"Vazgeç"_s);
    EXPECT_EQ(label(VoiceTestAccess::strongButton(shown)), u"Gönder"_s);
    controller->reset();

    // Set between two conversions, after the reset, because the flag belongs to the recognition
    // result and is picked up by the next run. The sheet is looked up again as well, since the
    // reset closed the first one.
    transcriber->result.mayBeIncomplete = true;
    reachConsent();
    shown = visibleSheet();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(VoiceTestAccess::warningNotice(shown));
    EXPECT_EQ(VoiceTestAccess::warningNotice(shown)->text().text,
        u"Kaydın bir bölümü metne çevrilmemiş olabilir. Göndermeden önce metne bak."_s);
    // Between the transcript and the consent text.
    QApplication::processEvents();
    // Positions are mapped to the sheet because the widgets may have different parents. A smaller
    // y is higher up, so the order checked is transcript, warning, consent text.
    const int warningTop = VoiceTestAccess::warningNotice(shown)->mapTo(shown, QPoint()).y();
    EXPECT_GT(warningTop, VoiceTestAccess::transcriptBox(shown)->mapTo(shown, QPoint()).y());
    EXPECT_LT(warningTop, VoiceTestAccess::bodyLabel(shown)->mapTo(shown, QPoint()).y());
    EXPECT_TRUE(VoiceTestAccess::bodyLabel(shown)->text().startsWith(u"Bu metin senin anahtarınla Anthropic'e gidecek"_s));

    // The focus starts on the transcript, above the buttons: Return sends
    // nothing; Escape is "Vazgeç".
    EXPECT_EQ(shown->focusWidget(), VoiceTestAccess::transcriptBox(shown));
    // Return is tried on the sheet itself and on the focused box, since either could pass it on to
    // a button.
    QTest::keyClick(shown, Qt::Key_Return);
    QTest::keyClick(VoiceTestAccess::transcriptBox(shown), Qt::Key_Return);
    EXPECT_EQ(controller->stage().kind, Kind::consent);
    escape(shown);
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
    // Leaving the consent screen drops the recognised text as well as the stage, so nothing is
    // left that a later retry could send.
    EXPECT_EQ(controller->transcript(), std::nullopt);
    EXPECT_EQ(visibleSheet(), nullptr);
    EXPECT_EQ(requestsSent(), 0u);
}

TEST_F(VoiceConvertSheetTest, PreviewSavesTheTypedTextsAndKeepsThemWhenTheSaveIsRefused)
{
    // The blank line separates title from body: the preview shows "Alışveriş" in the title field
    // and "süt al" in the editor.
    transcriber->result.text = u"Alışveriş\n\nsüt al"_s;
    reachPreview();
    VoiceConvertSheet *shown = visibleSheet();
    ASSERT_TRUE(shown && VoiceTestAccess::titleField(shown) && VoiceTestAccess::textEditor(shown));
    EXPECT_EQ(VoiceTestAccess::titleField(shown)->text(), u"Alışveriş"_s);
    EXPECT_EQ(VoiceTestAccess::textEditor(shown)->toPlainText(), u"süt al"_s);
    EXPECT_FALSE(VoiceTestAccess::dangerLabel(shown)->isVisible());
    QAbstractButton *save = VoiceTestAccess::strongButton(shown);
    EXPECT_EQ(label(save), u"Yeni not olarak kaydet"_s);

    // Blank both: nothing to save; one field with text is enough.
    VoiceTestAccess::titleField(shown)->setText(u"   "_s);
    VoiceTestAccess::textEditor(shown)->setPlainText(QString());
    EXPECT_FALSE(save->isEnabled());
    VoiceTestAccess::textEditor(shown)->setFocus();
    QTest::keyClicks(VoiceTestAccess::textEditor(shown), u"a"_s);
    EXPECT_TRUE(save->isEnabled());

    // Makes the vault's write fail, so the click below must add no note and must not run the saved
    // callback.
    files.refuse = true;
    const std::size_t before = noteCount();
    save->click();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(noteCount(), before);
    // The same screen, the typed texts, the reason above the buttons.
    ASSERT_EQ(visibleSheet(), shown);
    // The same button object proves that the screen was not built anew. A rebuild would lose the
    // typed texts and leave the pointer used for the second click dangling.
    EXPECT_EQ(VoiceTestAccess::strongButton(shown), save);
    EXPECT_EQ(VoiceTestAccess::titleField(shown)->text(), u"   "_s);
    EXPECT_EQ(VoiceTestAccess::textEditor(shown)->toPlainText(), u"a"_s);
    EXPECT_TRUE(VoiceTestAccess::dangerLabel(shown)->isVisible());
    EXPECT_EQ(VoiceTestAccess::dangerLabel(shown)->text(), u"Not kaydedilemedi."_s);
    EXPECT_LT(VoiceTestAccess::dangerLabel(shown)->mapTo(shown, QPoint()).y(), save->mapTo(shown, QPoint()).y());
    EXPECT_TRUE(save->isEnabled());

    files.refuse = false;
    save->click();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(noteCount(), before + 1);
    // The texts are stored as typed: the title keeps its three spaces, as blankness is only tested
    // to enable the button and nothing is trimmed.
    EXPECT_EQ(vault->notes().back().payload.title, u"   "_s);
    EXPECT_EQ(vault->notes().back().payload.body, u"a"_s);
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
    EXPECT_EQ(visibleSheet(), nullptr);
}

TEST_F(VoiceConvertSheetTest, AnEnglishTranscriptSaysSoAboveTheText)
{
    struct Case {
        const char *name;
        std::vector<VoiceLanguage> offered;
        // Empty where a single language is offered, because the choice screen never appears and
        // waiting for it would fail the case.
        std::optional<VoiceLanguage> chosen;
        bool saysEnglish;
    };
    for (const Case &c : {
             // Here recognition knows English only: it runs at once, and the
             // consent screen says in what language the text was written.
             Case { "English only", { VoiceLanguage::english }, std::nullopt, true },
             Case { "Turkish only", { VoiceLanguage::turkish }, std::nullopt, false },
             Case { "both, English chosen", { VoiceLanguage::turkish, VoiceLanguage::english },
                 VoiceLanguage::english, true },
             Case { "both, Turkish chosen", { VoiceLanguage::turkish, VoiceLanguage::english },
                 VoiceLanguage::turkish, false },
         }) {
        // All cases share the same assertions, so the name tells which one failed.
        SCOPED_TRACE(c.name);
        transcriber->languages = c.offered;
        controller->begin(source, meta);
        if (c.chosen) {
            ASSERT_TRUE(waitFor(Kind::chooseLanguage));
            controller->choose(*c.chosen);
        }
        ASSERT_TRUE(waitFor(Kind::consent));
        VoiceConvertSheet *shown = visibleSheet();
        ASSERT_TRUE(shown);
        if (c.saysEnglish) {
            ASSERT_TRUE(VoiceTestAccess::languageNote(shown));
            EXPECT_TRUE(VoiceTestAccess::languageNote(shown)->isVisible());
            EXPECT_EQ(VoiceTestAccess::languageNote(shown)->text(), u"İngilizce olarak yazıya döküldü"_s);
            QApplication::processEvents();
            EXPECT_LT(VoiceTestAccess::languageNote(shown)->mapTo(shown, QPoint()).y(),
                VoiceTestAccess::transcriptBox(shown)->mapTo(shown, QPoint()).y());
        } else {
            // For Turkish the label is absent, not merely empty or hidden.
            EXPECT_EQ(VoiceTestAccess::languageNote(shown), nullptr);
        }
        // The retry after a failed request comes back to the same screen.
        controller->setStage(VoiceConvertStage::requestFailed(u"Bağlantı yok."_s));
        // The strong button now means "try again". The failure stage was given only its message,
        // so the language has to survive outside it for the note to reappear on the consent
        // screen.
        VoiceTestAccess::strongButton(shown)->click();
        EXPECT_EQ(VoiceTestAccess::languageNote(shown) != nullptr, c.saysEnglish);
        // Back to idle, so that the next case starts a fresh conversion with its own languages.
        controller->reset();
    }
}

TEST_F(VoiceConvertSheetTest, FailureScreensAndRetry)
{
    // Reached for real and not set by hand, because the retry needs the transcript that the
    // controller keeps from this run.
    reachConsent();
    controller->setStage(VoiceConvertStage::requestFailed(u"Bağlantı yok."_s));
    VoiceConvertSheet *shown = visibleSheet();
    ASSERT_TRUE(shown);
    EXPECT_EQ(VoiceTestAccess::dangerLabel(shown)->text(), u"Bağlantı yok."_s);
    EXPECT_EQ(label(VoiceTestAccess::cancelButton(shown)), u"Kapat"_s);
    EXPECT_EQ(label(VoiceTestAccess::strongButton(shown)), u"Tekrar dene"_s);
    EXPECT_NE(VoiceTestAccess::cancelButton(shown), VoiceTestAccess::strongButton(shown));
    // Back to the consent: nothing is sent by the retry itself.
    VoiceTestAccess::strongButton(shown)->click();
    // The failure carried neither the transcript nor the flag for missing parts. Both come back
    // from what the controller kept, and the user has to consent again before anything is sent.
    EXPECT_EQ(controller->stage(), VoiceConvertStage::consent(u"alışveriş listesi süt al"_s, false));
    EXPECT_EQ(requestsSent(), 0u);

    controller->setStage(VoiceConvertStage::message(u"Bu ses çözülemedi"_s));
    EXPECT_EQ(label(VoiceTestAccess::strongButton(shown)), u"Kapat"_s);
    // A message offers no retry, so one button plays both roles. A failed request has two
    // different ones.
    EXPECT_EQ(VoiceTestAccess::cancelButton(shown), VoiceTestAccess::strongButton(shown));
    EXPECT_EQ(VoiceTestAccess::dangerLabel(shown)->text(), u"Bu ses çözülemedi"_s);
    escape(shown);
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});

    // Without a kept transcript the retry changes nothing.
    VoiceConvertSheet lone(*controller, {});
    controller->setStage(VoiceConvertStage::requestFailed(u"Hata"_s));
    VoiceTestAccess::retry(lone);
    EXPECT_EQ(controller->stage(), VoiceConvertStage::requestFailed(u"Hata"_s));
    controller->setStage(VoiceConvertStage::of(Kind::permissionDenied));
    EXPECT_TRUE(
        VoiceTestAccess::bodyLabel(lone)->text().startsWith(u"Sesli notu metne çevirmek için sistem ayarlarından "_s));
    EXPECT_EQ(label(VoiceTestAccess::strongButton(lone)), u"Ayarları aç"_s);
    // Leaving for the settings also ends the conversion: the stage goes back to idle instead of
    // waiting for the permission.
    VoiceTestAccess::strongButton(lone)->click();
    EXPECT_EQ(controller->stage(), VoiceConvertStage {});
}

// The playback bar offers the conversion while a key is stored and starts it.
class QuietEngine final : public VoicePlaybackEngine {
public:
    // Completes at once without touching an audio device, so the bar can be tested with no file
    // and no sound.
    QCoro::Task<double> play(QString, QString) override { co_return 3.0; }
    void resume() override { }
    void pause() override { }
    void stop() override { ++stops; }
    double currentTime() const override { return 0; }
    void seek(double) override { }
    int stops = 0;
};

TEST_F(VoiceConvertSheetTest, ThePlaybackBarStartsTheConversion)
{
    auto engine = std::make_unique<QuietEngine>();
    VoicePlayerController::Hooks hooks;
    // The hooks hand out plain pointers to objects the fixture owns. The player and the bar are
    // local to the test and are gone before those objects.
    hooks.currentVault = [this] { return vault.get(); };
    hooks.conversion = [this] { return controller.get(); };
    VoicePlayerController player(std::move(engine), VoiceTempFiles(), hooks);
    VoicePlaybackBar bar(player, source, meta, true, false, {});
    bar.show();
    ASSERT_TRUE(VoiceTestAccess::convertButton(bar));
    EXPECT_TRUE(VoiceTestAccess::convertButton(bar)->isVisible());
    EXPECT_EQ(VoiceTestAccess::convertButton(bar)->text(), u"Nota dönüştür"_s);

    // Forgetting the key hides the existing button without rebuilding the bar, and a stored key
    // shows it again once the hint is refreshed.
    polish->forgetKey();
    EXPECT_FALSE(VoiceTestAccess::convertButton(bar)->isVisible());
    KeychainAnthropicKeyStore(secure).save(test::kConvertKey);
    polish->refreshKeyHint();
    EXPECT_TRUE(VoiceTestAccess::convertButton(bar)->isVisible());

    // Keeps the conversion running after the click, so that its note and its sheet can be checked
    // without waiting.
    transcriber->hold();
    VoiceTestAccess::convertButton(bar)->click();
    EXPECT_TRUE(controller->isShowing(source));
    EXPECT_TRUE(visibleSheet());

    // A note that may not be changed offers no conversion.
    VoicePlaybackBar readOnly(player, source, meta, false, false, {});
    EXPECT_EQ(VoiceTestAccess::convertButton(readOnly), nullptr);
}

} // namespace
} // namespace pellum
