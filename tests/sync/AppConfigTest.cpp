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

TEST(AppConfigInfo, DisplayNameAndVersion)
{
    const QString display = QStringLiteral("displayName");
    const QString name = QStringLiteral("name");
    const QString version = QStringLiteral("version");
    const QString process = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    EXPECT_EQ(displayNameFrom({ { display, QStringLiteral("Pellum Not") }, { name, QStringLiteral("Pellum") } }),
        QStringLiteral("Pellum Not"));
    EXPECT_EQ(displayNameFrom({ { display, 3 }, { name, QStringLiteral("Pellum") } }), QStringLiteral("Pellum"));
    EXPECT_EQ(displayNameFrom({}), process);
    EXPECT_EQ(displayNameFrom({ { name, true } }), process);

    EXPECT_EQ(versionFrom({ { version, QStringLiteral("1.2.0") } }), QStringLiteral("1.2.0"));
    EXPECT_EQ(versionFrom({ { version, 1.2 } }), QString());
    EXPECT_EQ(versionFrom({}), QString());
}

TEST(AppConfigInfo, TheBuildsDictionary)
{
    const BuildInfo &info = buildInfo();
    EXPECT_TRUE(info.contains(QStringLiteral("PELLUM_API_URL")));
    EXPECT_FALSE(displayNameFrom(info).isEmpty());
    EXPECT_EQ(AppConfig::fromBuild().apiURL, AppConfig::fromInfo(info).apiURL);
}

} // namespace
} // namespace pellum
