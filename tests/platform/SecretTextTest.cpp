#include "platform/SecretText.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::platform;

namespace {

// A text with a buffer of its own, as a typed or decrypted one has.
QString allocated(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Only the last holder of a shared buffer overwrites it; a forced wipe
// reaches every holder; a literal's characters are never written (they
// are read-only: writing them would crash).
TEST(SecretText, WipesWhatItMayAndOnlyThat)
{
    QString kept = allocated("gizli-parola");
    QString copy = kept;
    wipeText(copy);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(kept, QStringLiteral("gizli-parola"));

    copy = kept;
    wipeSharedText(copy);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(kept, QString(12, QChar(u'\0')));

    QString literal = QStringLiteral("sabit metin");
    QString literalCopy = literal;
    wipeSharedText(literalCopy);
    wipeText(literal);
    EXPECT_TRUE(literal.isNull());
    EXPECT_EQ(QStringLiteral("sabit metin").size(), 11);

    // Overwritten for exactly as many holders as said, else only let go.
    QString owner = allocated("pano metni");
    QString mine = owner;
    wipeTextHeldBy(mine, 3);
    EXPECT_EQ(owner, QStringLiteral("pano metni"));
    mine = owner;
    wipeTextHeldBy(mine, 2);
    EXPECT_EQ(owner, QString(10, QChar(u'\0')));

    QString alone = allocated("tek sahibi");
    wipeText(alone);
    EXPECT_TRUE(alone.isNull());

    QStringList tags { allocated("etiket"), QStringLiteral("sabit") };
    const QStringList sharedTags = tags;
    wipeText(tags);
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_EQ(sharedTags, (QStringList { QStringLiteral("etiket"), QStringLiteral("sabit") }));

    QByteArray bytes = QByteArray("{\"password\":\"x\"}");
    const QByteArray sharedBytes = bytes;
    wipeBytes(bytes);
    EXPECT_TRUE(bytes.isNull());
    EXPECT_EQ(sharedBytes, QByteArray("{\"password\":\"x\"}"));
}

// The scope guards wipe when the scope ends, as a coroutine's frame does.
TEST(SecretText, GuardsWipeAtTheEndOfTheScope)
{
    QString shared = allocated("ana parola");
    {
        QString parameter = shared;
        const TextWipe wipe(parameter);
    }
    EXPECT_EQ(shared, QStringLiteral("ana parola"));
    QByteArray json("{\"body\":\"metin\"}");
    {
        const BytesWipe wipe(json);
        EXPECT_FALSE(json.isEmpty());
    }
    EXPECT_TRUE(json.isNull());
}
