// Software updates: the configuration check, the wrapper over a fake
// framework (mirrors, settings read back, checks, the postponed relaunch on
// a manual continuous clock) and the settings section.
#include "FakeUpdateFramework.h"
#include "SettingsTestSupport.h"

#include "app/model/FeatureSeams.h"
#include "settings/SoftwareUpdater.h"
#include "settings/UpdateConfiguration.h"
#include "settings/UpdatesSection.h"
#include "support/TestAccess.h"
#include "vault/Vault.h"

#include <QCheckBox>
#include <QUrl>

namespace pellum::test {
namespace {

const QString kFeed = QStringLiteral("https://updates.example.org/pellum/feed.xml");

// Base64 of that many equal bytes. 31, 32 and 33 bytes all give 44 characters and differ in their
// padding (two, one and no '='), so the key cases below cannot be told apart by text length.
QString keyOf(int bytes)
{
    return QString::fromLatin1(QByteArray(bytes, '\x5a').toBase64());
}

TEST(UpdateConfiguration, FeedAndKeyRules)
{
    struct Case {
        const char *name;
        // nullopt leaves the entry out of the BuildInfo altogether, which is a different case from
        // an entry of the wrong type.
        std::optional<QVariant> feed;
        std::optional<QVariant> key;
        bool configured;
    };
    const QString key = keyOf(32);
    const std::vector<Case> cases = {
        { "https", kFeed, key, true },
        { "scheme in capitals", QStringLiteral("HTTPS://updates.example.org/feed"), key, true },
        { "http to 127.0.0.1 on a port", QStringLiteral("http://127.0.0.1:8080/feed.xml"), key, true },
        { "http to localhost", QStringLiteral("http://localhost/feed"), key, true },
        { "http to localhost on a port", QStringLiteral("http://localhost:4321/a/b"), key, true },
        { "LOCALHOST", QStringLiteral("http://LOCALHOST/feed"), key, false },
        { "IPv6 loopback", QStringLiteral("http://[::1]/feed"), key, false },
        { "http elsewhere", QStringLiteral("http://updates.example.org/feed"), key, false },
        { "no host", QStringLiteral("https:///feed"), key, false },
        { "no scheme", QStringLiteral("updates.example.org/feed"), key, false },
        { "other scheme", QStringLiteral("ftp://updates.example.org/feed"), key, false },
        { "not an address", QStringLiteral("https://exa mple.org/%zz"), key, false },
        { "feed not text", QVariant(QUrl(kFeed)), key, false },
        { "feed a number", QVariant(7), key, false },
        { "no feed", std::nullopt, key, false },
        { "31-byte key", kFeed, keyOf(31), false },
        { "33-byte key", kFeed, keyOf(33), false },
        { "key with a line break", kFeed, key + QLatin1Char('\n'), false },
        { "key without padding", kFeed, QString(key).remove(QLatin1Char('=')), false },
        { "key not text", kFeed, QVariant(QByteArray::fromBase64(key.toLatin1())), false },
        { "no key", kFeed, std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuildInfo info;
        if (c.feed)
            info.insert(QString::fromLatin1(kUpdateFeedKey), *c.feed);
        if (c.key)
            info.insert(QString::fromLatin1(kUpdateSigningKey), *c.key);
        EXPECT_EQ(hasUpdateConfiguration(info), c.configured);
    }
}

// A recorder whose phase the test sets by hand. stopAndSave notes the reason and moves to saving,
// and nothing here moves it on to idle, so the test decides when, or whether, a save ends.
class FakeRecorder final : public VoiceRecorderSeam {
public:
    Phase phase() const override { return current; }
    void resetState() override { }
    void stopAndSave(StopReason reason) override
    {
        stops.push_back(reason);
        current = Phase::saving;
    }
    void cancel() override { }
    void clearDeniedOwner() override { }
    void keepClosingVault(std::unique_ptr<Vault>) override { }
    bool waitUntilSaved(int) override { return true; }

    Phase current = Phase::idle;
    std::vector<StopReason> stops;
};

class UpdatesTest : public SettingsFixture {
protected:
    // The framework factory runs inside the SoftwareUpdater, which owns the fake it gets; the
    // fixture keeps a raw pointer to steer it. Without configuration the factory is not called and
    // framework stays null.
    std::unique_ptr<SoftwareUpdater> makeUpdater(bool configured)
    {
        BuildInfo info;
        if (configured) {
            info.insert(QString::fromLatin1(kUpdateFeedKey), kFeed);
            info.insert(QString::fromLatin1(kUpdateSigningKey), keyOf(32));
        }
        SoftwareUpdater::Environment env;
        env.makeFramework = [this]() -> std::unique_ptr<UpdateFramework> {
            ++made;
            auto fake = std::make_unique<FakeFramework>();
            fake->last = initialLast;
            framework = fake.get();
            return fake;
        };
        env.recorder = [this]() -> VoiceRecorderSeam * { return &recorder; };
        // The wrapper measures its waiting on the fixture's clock, so time passes for it only
        // through advance().
        env.clock = &clock;
        return std::make_unique<SoftwareUpdater>(model.get(), info, std::move(env));
    }

    int made = 0;
    std::optional<Date> initialLast;
    // Points into the updater returned by makeUpdater, so it must not be used after that updater
    // is gone.
    FakeFramework *framework = nullptr;
    FakeRecorder recorder;
};

TEST_F(UpdatesTest, WithoutConfigurationNothingRuns)
{
    startLocalVault();
    const std::unique_ptr<SoftwareUpdater> wrapper = makeUpdater(false);
    EXPECT_FALSE(wrapper->isConfigured());
    // Not even built: the check of the configuration comes before the framework.
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(wrapper->canCheck());
    EXPECT_FALSE(wrapper->checksAutomatically());
    EXPECT_FALSE(wrapper->downloadsAutomatically());
    EXPECT_FALSE(wrapper->lastCheck());
    // Without a framework both calls must do nothing: the setting still reads false afterwards.
    wrapper->checkNow();
    wrapper->setChecksAutomatically(true);
    EXPECT_FALSE(wrapper->checksAutomatically());
    UpdatesSection section(
        *wrapper, *model, [this] { return wall; }, &window);
    EXPECT_FALSE(shown(&section));
}

TEST_F(UpdatesTest, MirrorsAndSettingsOfTheFramework)
{
    startLocalVault();
    const std::unique_ptr<SoftwareUpdater> wrapper = makeUpdater(true);
    ASSERT_TRUE(wrapper->isConfigured());
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->starts, 1);
    EXPECT_TRUE(wrapper->canCheck());
    EXPECT_TRUE(wrapper->checksAutomatically());
    EXPECT_FALSE(wrapper->downloadsAutomatically());

    UpdatesSection section(
        *wrapper, *model, [this] { return wall; }, &window);
    section.show();
    settle();
    EXPECT_TRUE(TestAccess::checksSwitch(section)->isChecked());
    EXPECT_TRUE(TestAccess::downloadsSwitch(section)->isEnabled());
    // initialLast is empty here, so the framework has no last check to show yet.
    EXPECT_FALSE(shown(TestAccess::lastCheckRow(section)));

    // The can-check flag is read from the framework on every notice.
    QSignalSpy canCheck(wrapper.get(), &MacUpdater::canCheckChanged);
    framework->canCheckNow = false;
    // Two notices with the same value: the wrapper compares with what it had and signals the one
    // change from true to false.
    framework->observer();
    framework->observer();
    EXPECT_EQ(canCheck.count(), 1);
    EXPECT_FALSE(TestAccess::checkButton(section)->isEnabled());
    // Enabled again first, because a Qt button that is disabled ignores the click.
    framework->canCheckNow = true;
    framework->observer();
    QTest::mouseClick(TestAccess::checkButton(section), Qt::LeftButton);
    EXPECT_EQ(framework->checksAsked, 1);

    // Accepted settings are read back; refused ones spring back.
    TestAccess::downloadsSwitch(section)->click();
    EXPECT_TRUE(framework->downloads);
    EXPECT_TRUE(TestAccess::downloadsSwitch(section)->isChecked());
    framework->acceptsSettings = false;
    // The click flips the switch on screen before the framework has its say. As the framework
    // keeps its old value, the section has to set the switch back to it.
    TestAccess::checksSwitch(section)->click();
    EXPECT_TRUE(framework->checks);
    EXPECT_TRUE(wrapper->checksAutomatically());
    EXPECT_TRUE(TestAccess::checksSwitch(section)->isChecked());
    framework->acceptsSettings = true;
    TestAccess::checksSwitch(section)->click();
    EXPECT_FALSE(TestAccess::checksSwitch(section)->isChecked());
    // Without automatic checks the download switch is off limits but keeps
    // showing the framework's value.
    EXPECT_FALSE(TestAccess::downloadsSwitch(section)->isEnabled());
    EXPECT_TRUE(TestAccess::downloadsSwitch(section)->isChecked());

    // "Son denetim" after a finished cycle.
    framework->last = wall.addingSeconds(-20);
    // Setting last alone tells nobody; the row follows the finished cycle. The section's clock
    // returns wall, so the check is 20 seconds old and reads as just now.
    framework->delegate->updateCycleFinished();
    ASSERT_TRUE(shown(TestAccess::lastCheckRow(section)));
    EXPECT_EQ(TestAccess::lastCheckRow(section)->valueLabel()->text(), QStringLiteral("az önce"));
    EXPECT_TRUE(TestAccess::explanationLabel(section)->text().startsWith(
        QStringLiteral("Yeni sürüm indirilir ve Pellum kapanınca kurulur.")));
}

TEST_F(UpdatesTest, ARelaunchWaitsForTheRecording)
{
    startLocalVault();
    const std::unique_ptr<SoftwareUpdater> wrapper = makeUpdater(true);
    int relaunches = 0;
    const auto relaunch = [&] { ++relaunches; };

    // Nothing records: no postponement, nothing stopped.
    EXPECT_FALSE(framework->delegate->shouldPostponeRelaunch(relaunch));
    EXPECT_TRUE(recorder.stops.empty());

    // A recording: stopped without a notice, the relaunch follows the idle
    // recorder within one look.
    recorder.current = VoiceRecorderSeam::Phase::recording;
    EXPECT_TRUE(framework->delegate->shouldPostponeRelaunch(relaunch));
    ASSERT_EQ(recorder.stops.size(), 1u);
    EXPECT_EQ(recorder.stops.front(), VoiceRecorderSeam::StopReason::userStopped);
    // 20 looks of 100 ms, two seconds in which the recorder stays in saving: no relaunch.
    for (int i = 0; i < 20; ++i)
        advance(std::chrono::milliseconds(100));
    EXPECT_EQ(relaunches, 0);
    recorder.current = VoiceRecorderSeam::Phase::idle;
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(relaunches, 1);
    // Five more looks: the relaunch that has run is not run again.
    for (int i = 0; i < 5; ++i)
        advance(std::chrono::milliseconds(100));
    EXPECT_EQ(relaunches, 1);

    // A save that never ends is overtaken at the 30-second deadline.
    recorder.current = VoiceRecorderSeam::Phase::recording;
    EXPECT_TRUE(framework->delegate->shouldPostponeRelaunch(relaunch));
    // stopAndSave has left the recorder in saving for good. 299 steps of 100 ms make 29.9 seconds,
    // still short of the deadline; the next one reaches 30.0 and relaunches. The counter stands at
    // 1 from the part above.
    for (int i = 0; i < 299; ++i)
        advance(std::chrono::milliseconds(100));
    EXPECT_EQ(relaunches, 1);
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(relaunches, 2);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(relaunches, 2);
}

TEST_F(UpdatesTest, WithoutTheModelARelaunchIsNotPostponed)
{
    startLocalVault();
    const std::unique_ptr<SoftwareUpdater> wrapper = makeUpdater(true);
    recorder.current = VoiceRecorderSeam::Phase::recording;
    // The updater was given a plain model.get() and must notice that the model is gone. It then
    // neither postpones nor stops the recorder, although that is recording.
    model.reset();
    EXPECT_FALSE(framework->delegate->shouldPostponeRelaunch([] {}));
    EXPECT_TRUE(recorder.stops.empty());
}

} // namespace
} // namespace pellum::test
