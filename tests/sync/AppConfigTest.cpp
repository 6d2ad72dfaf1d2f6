/*
 * Feeds tables of build values to AppConfig and compares the server address, display name and
 * version that come out. fromInfo starts from the whole dictionary, fromValue from the address
 * text alone, and fromBuild from the dictionary of the running build. An absent address comes in
 * two forms: without a refusal when nothing usable was given, and with one when an address was
 * given but may not be used. The tests share no state and need no order.
 */
#include "sync/AppConfig.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

namespace pellum {
namespace {

TEST(AppConfigInfo, ServerAddressFromTheDictionary)
{
    const QString key = QStringLiteral("PELLUM_API_URL");
    struct Case {
        const char *name;
        BuildInfo info;
        std::optional<QUrl> expected;
    };
    // A value counts only as text, is trimmed first and then needs a scheme: the number 8080 is
    // not turned into a string, and a list holding one good address is not opened. In the last row
    // the outer whitespace goes, but the final slash of /v1/ stays.
    const std::vector<Case> cases = {
        { "missing", {}, std::nullopt },
        { "empty", { { key, QString() } }, std::nullopt },
        { "spaces only", { { key, QStringLiteral("  \t") } }, std::nullopt },
        { "unexpanded placeholder", { { key, QStringLiteral("@PELLUM_API_URL@") } }, std::nullopt },
        { "no scheme", { { key, QStringLiteral("sync.example.org") } }, std::nullopt },
        { "a number, not a text", { { key, 8080 } }, std::nullopt },
        { "a list, not a text", { { key, QStringList { QStringLiteral("https://a.example") } } }, std::nullopt },
        { "trimmed address", { { key, QStringLiteral("\n https://sync.example.org/v1/ \n") } },
            QUrl(QStringLiteral("https://sync.example.org/v1/")) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppConfig::fromInfo(c.info).apiURL, c.expected) << c.name;
}

// The address gets the session's tokens and, at sign-in, the auth key:
// only https, or plain http to a loopback literal, which never leaves the
// machine, is taken. Any other address is no server, and says why.
TEST(AppConfigInfo, OnlyHTTPSOrTheLoopbackAddressIsTaken)
{
    const struct {
        const char *address;
        bool taken;
    } cases[] = {
        { "https://sync.example.org/v1/", true },
        { "HTTPS://Sync.Example.org", true },
        { "http://127.0.0.1:8080", true },
        { "http://127.8.9.10/", true },
        { "http://[::1]:9000/api/", true },
        { "http://sync.example.org", false },
        { "http://localhost:8080", false },
        { "http://10.0.0.1", false },
        { "http://0.0.0.0:8080", false },
        { "http://[::2]", false },
        { "ftp://sync.example.org", false },
        { "file:///srv/sync", false },
        { "ws://127.0.0.1:8080", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const AppConfig config = AppConfig::fromValue(QString::fromLatin1(c.address));
        EXPECT_EQ(config.apiURL.has_value(), c.taken);
        // Address and refusal exclude each other: exactly one of them is set for each row.
        EXPECT_EQ(config.refusal.has_value(), !c.taken);
        if (config.refusal) {
            EXPECT_TRUE(config.refusal->startsWith(QStringLiteral("Sunucu adresi (PELLUM_API_URL) kabul edilmedi")))
                << config.refusal->toStdString();
        }
    }
    EXPECT_TRUE(AppConfig::fromValue(QStringLiteral("http://sync.example.org")).refusal->contains(u"https"));
    // No address at all is no refusal.
    for (const char *none : { "", "  ", "@PELLUM_API_URL@", "sync.example.org" })
        EXPECT_EQ(AppConfig::fromValue(QString::fromLatin1(none)).refusal, std::nullopt) << none;
}

TEST(AppConfigInfo, DisplayNameAndVersion)
{
    const QString display = QStringLiteral("displayName");
    const QString name = QStringLiteral("name");
    const QString version = QStringLiteral("version");
    // The last fallback for the display name. Qt needs a QCoreApplication to exist before it can
    // tell this path.
    const QString process = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    EXPECT_EQ(displayNameFrom({ { display, QStringLiteral("Pellum Not") }, { name, QStringLiteral("Pellum") } }),
        QStringLiteral("Pellum Not"));
    EXPECT_EQ(displayNameFrom({ { display, 3 }, { name, QStringLiteral("Pellum") } }), QStringLiteral("Pellum"));
    EXPECT_EQ(displayNameFrom({}), process);
    EXPECT_EQ(displayNameFrom({ { name, true } }), process);

    EXPECT_EQ(versionFrom({ { version, QStringLiteral("1.2.0") } }), QStringLiteral("1.2.0"));
    // A version has no fallback and no conversion: the number 1.2 gives an empty string, not
    // "1.2".
    EXPECT_EQ(versionFrom({ { version, 1.2 } }), QString());
    EXPECT_EQ(versionFrom({}), QString());
}

TEST(AppConfigInfo, TheBuildsDictionary)
{
    const BuildInfo &info = buildInfo();
    // The key has to be present, even if its value gives no address.
    EXPECT_TRUE(info.contains(QStringLiteral("PELLUM_API_URL")));
    EXPECT_FALSE(displayNameFrom(info).isEmpty());
    EXPECT_EQ(AppConfig::fromBuild().apiURL, AppConfig::fromInfo(info).apiURL);
}

} // namespace
} // namespace pellum
