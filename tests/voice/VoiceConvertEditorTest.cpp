// The voice-to-note conversion inside the note editor, through the
// application model's registered controllers and the editor's own wiring.
#include "ai/AIPolish.h"
#include "ai/AnthropicKeyStore.h"
#include "app/model/AppModelTestSupport.h"
#include "app/model/UIState.h"
#include "notes/NoteEditorBinding.h"
#include "notes/NoteEditorView.h"
#include "notes/NotesTestAccess.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoiceConvertSheet.h"
#include "voice/VoiceConvertTestSupport.h"
#include "voice/VoiceTestAccess.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

// Whatever attachment is asked for, the answer is the same five bytes, in agreement with the size
// of 5 that the fixture puts in meta.
QCoro::Task<QByteArray> recordingBytes()
{
    co_return QByteArray("audio");
}

class VoiceConvertEditorTest : public AppModelFixture {
protected:
    VoiceConvertEditorTest()
    {
        // Assigned before startLocalVault(), after which the model is in use. The transcriber the
        // lambda reads already exists, because member initializers run before the constructor's
        // body.
        customize = [this](AppModel::Environment &env) {
            env.features.aiPolish = aiPolishFactory();
            // The application's AI polish and vault; the recording's bytes
            // come from the test.
            env.features.voiceConvert = [this](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
                return std::make_unique<VoiceConvertController>(dynamic_cast<AIPolish *>(context.aiPolish()),
                    transcriber, context.currentVault, [](AttachmentMeta) { return recordingBytes(); });
            };
        };
        startLocalVault();
        // A new vault starts without a key: one is stored afterwards.
        KeychainAnthropicKeyStore(keychain).save(kConvertKey);
        // The key went into the keychain through a separate store object, so the model's own AI
        // polish has to be told to look again.
        model->aiPolish()->refreshKeyHint();
        note
            = model->vault()->createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar"), QStringLiteral("İş")).id;
        // This metadata is never added to the note. The tests hand it straight to begin(), and the
        // loader above ignores it.
        meta.id = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");
        meta.mime = QStringLiteral("audio/mp4");
        meta.size = 5;
    }

    // The caller owns the view, so one test can keep two editors open on the same model. Pending
    // events are run after show() so that the editor has been shown and laid out before a test
    // looks into it.
    std::unique_ptr<NoteEditorView> editor(const QString &id)
    {
        NoteEditorView::Options options;
        options.app = model.get();
        options.ui = &ui;
        auto view = std::make_unique<NoteEditorView>(
            id, true, noteEditorEnvironment(*model, ui, {}), options, model->vault());
        view->resize(900, 700);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }
    // The cast is dereferenced without a check, which relies on the factory in the constructor
    // making exactly this type.
    VoiceConvertController &conversion() { return *dynamic_cast<VoiceConvertController *>(model->voiceConvert()); }
    // Only a visible sheet counts: one that is hidden but still a child of the host gives null,
    // the same as no sheet.
    static VoiceConvertSheet *sheetOver(QWidget &host)
    {
        for (VoiceConvertSheet *s : host.findChildren<VoiceConvertSheet *>())
            if (s->isVisible())
                return s;
        return nullptr;
    }

    UIState ui;
    // Shared with the controller, so a test can hold or release the recognition after the model
    // has been built.
    std::shared_ptr<FakeVoiceTranscriber> transcriber = std::make_shared<FakeVoiceTranscriber>();
    QString note;
    AttachmentMeta meta;
};

TEST_F(VoiceConvertEditorTest, TheSourceNotesEditorHostsTheSheetAndTheToastAndClosingTheNoteResets)
{
    auto view = editor(note);
    const QString other = model->vault()->createNote(QStringLiteral("Başka"), QStringLiteral("metin")).id;
    auto otherView = editor(other);

    // Held before begin(), so that the conversion stays in the transcribing stage while both
    // editors are inspected.
    transcriber->hold();
    conversion().begin(note, meta);
    ASSERT_TRUE(waitUntil([&] { return conversion().stage().kind == VoiceConvertStage::Kind::transcribing; }))
        << testing::PrintToString(conversion().stage());
    EXPECT_NE(sheetOver(*view), nullptr);
    EXPECT_EQ(sheetOver(*otherView), nullptr);

    // The proposed note saved from the sheet: a new note and the toast.
    transcriber->release();
    ASSERT_TRUE(waitUntil([&] { return conversion().stage().kind == VoiceConvertStage::Kind::consent; }));
    // The stage is set by hand, which skips the request to the AI: the draft comes from the test
    // and not from the recognised audio.
    conversion().setStage(VoiceConvertStage::preview(VoiceNoteDraft { QStringLiteral("Yeni"), QStringLiteral("x") }));
    VoiceConvertSheet *sheet = sheetOver(*view);
    ASSERT_TRUE(sheet && VoiceTestAccess::strongButton(sheet));
    const std::size_t before = model->vault()->notes().size();
    VoiceTestAccess::strongButton(sheet)->click();
    EXPECT_EQ(model->vault()->notes().size(), before + 1);
    // The notebook was not given anywhere in the conversion. It comes from the source note, which
    // the constructor created in the same notebook.
    EXPECT_EQ(model->vault()->notes().back().payload.notebook, QStringLiteral("İş"));
    EXPECT_EQ(ui.toast(), QStringLiteral("Yeni not oluşturuldu."));
    EXPECT_EQ(conversion().stage(), VoiceConvertStage {});
    QCoreApplication::processEvents();
    EXPECT_EQ(sheetOver(*view), nullptr);

    // Closing another note leaves the conversion; closing the source ends it.
    transcriber->hold();
    conversion().begin(note, meta);
    ASSERT_TRUE(conversion().isShowing(note));
    // The order matters: had the source been closed first, the conversion would already be over
    // and closing the other note would prove nothing.
    NotesTestAccess::leave(otherView);
    EXPECT_TRUE(conversion().isShowing(note));
    NotesTestAccess::leave(view);
    EXPECT_EQ(conversion().stage(), VoiceConvertStage {});
    EXPECT_EQ(sheetOver(*view), nullptr);
}

} // namespace
} // namespace pellum::test
