/*
 * Checks what decides whether a note can take another image: its number of JPEG attachments and
 * its length once encoded and sealed. Tables cover the MIME matching and the length arithmetic,
 * and the other tests build payloads just under and just over each limit.
 */
#include "attachments/NoteLimits.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pellum;

namespace {

AttachmentMeta descriptor(const QString &mime, int n = 0)
{
    AttachmentMeta meta;
    // The number is padded to twelve digits, so ids differ but keep one length: 777 ends in
    // 000000000777.
    meta.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    meta.name = QStringLiteral("f");
    meta.mime = mime;
    meta.size = 10;
    meta.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    return meta;
}

NotePayload withImages(int jpegs)
{
    NotePayload payload;
    payload.title = QStringLiteral("Resimler");
    for (int i = 0; i < jpegs; ++i)
        payload.attachments.push_back(descriptor(QStringLiteral("image/jpeg"), i));
    // Other kinds never count.
    payload.attachments.push_back(descriptor(QStringLiteral("image/png"), 900));
    payload.attachments.push_back(descriptor(QStringLiteral("audio/mp4"), 901));
    payload.attachments.push_back(descriptor(QStringLiteral("application/pdf"), 902));
    return payload;
}

} // namespace

TEST(NoteLimits, RecognisesJPEGByFirstMIMEPiece)
{
    // Empty pieces are skipped and outer white space is trimmed, so ";;image/jpeg" matches. In
    // "x;image/jpeg" the first piece is "x", which does not.
    const struct {
        const char *mime;
        bool jpeg;
    } cases[] = {
        { "image/jpeg", true },
        { "IMAGE/JPEG; q=1", true },
        { " \timage/jpeg\t ;charset=x", true },
        { ";;image/jpeg", true },
        { "image/png", false },
        { "audio/mp4", false },
        { "application/pdf", false },
        { "", false },
        { ";", false },
        { "image/jpeg2", false },
        { "image / jpeg", false },
        { "x;image/jpeg", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isJPEGImage(QString::fromUtf8(c.mime)), c.jpeg) << c.mime;
}

TEST(NoteLimits, FiftyJPEGImagesAreTheLimitWhateverTheSize)
{
    const AttachmentMeta next = descriptor(QStringLiteral("image/jpeg"), 999);
    EXPECT_TRUE(noteCanTakeImage(withImages(49), std::nullopt));
    EXPECT_TRUE(noteCanTakeImage(withImages(49), next));
    EXPECT_FALSE(noteCanTakeImage(withImages(50), std::nullopt));
    // A full note refuses even a PNG, which would not itself count.
    EXPECT_FALSE(noteCanTakeImage(withImages(50), descriptor(QStringLiteral("image/png"), 998)));
}

TEST(NoteLimits, SealedLengthGrowsInStepsOfFourCharacters)
{
    // Three bytes make 31 with nonce and tag, so 11 groups of four characters plus the prefix: 47.
    // For 786402 bytes it is 262144 groups, or 1048579. Negative sizes and sums that overflow give
    // no length.
    const struct {
        qint64 bytes;
        std::optional<qint64> length;
    } cases[] = {
        { 0, 43 }, // 28 bytes of nonce and tag: 40 base64 characters after "v1."
        { 2, 43 },
        { 3, 47 },
        { 786401, 1048575 },
        { 786402, 1048579 },
        { -1, std::nullopt },
        { std::numeric_limits<qint64>::max() - 10, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(sealedItemLength(c.bytes), c.length) << c.bytes;
}

TEST(NoteLimits, LongestPayloadThatStillSealsIsAcceptedAndOneByteMoreIsNot)
{
    NotePayload payload = withImages(3);
    const AttachmentMeta adding = descriptor(QStringLiteral("image/jpeg"), 777);
    NotePayload grown = payload;
    grown.attachments.push_back(adding);
    // Measured with the new descriptor included and the body empty. Each "a" then adds one byte,
    // so the body below fills the encoding to exactly kLongest.
    const qint64 base = grown.encode().size();
    // The longest encoding that seals within 1,048,576 characters.
    constexpr qint64 kLongest = 786401;
    payload.body = QString(kLongest - base, u'a');
    EXPECT_TRUE(noteCanTakeImage(payload, adding));
    EXPECT_TRUE(noteFitsWith(payload, adding));
    payload.body.append(u'a');
    EXPECT_FALSE(noteCanTakeImage(payload, adding));
    EXPECT_FALSE(noteFitsWith(payload, adding));
    // Without a descriptor only the image count matters.
    EXPECT_TRUE(noteCanTakeImage(payload, std::nullopt));
}

TEST(NoteLimits, PayloadThatDoesNotEncodeTakesNothingButCountsWithoutEncoding)
{
    NotePayload payload = withImages(1);
    payload.body = QString(QChar(0xD800)); // a lone surrogate cannot be written
    const AttachmentMeta adding = descriptor(QStringLiteral("image/jpeg"), 5);
    // Without a descriptor the payload is not encoded, so the bad body goes unnoticed; with one,
    // the failed encoding means refusal.
    EXPECT_TRUE(noteCanTakeImage(payload, std::nullopt));
    EXPECT_FALSE(noteCanTakeImage(payload, adding));
    EXPECT_FALSE(noteFitsWith(payload, adding));
}
