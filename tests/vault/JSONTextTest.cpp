// The vector code of the JSON reader and writer against the byte-at-a-time
// code beside it: the same inputs, at every place against the sixteen- and
// 32-byte steps of the vector loops, give the same result on both.
#include "vault/JSONReader.h"
#include "vault/JSONText.h"
#include "vault/JSONValue.h"
#include "vault/JSONWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pellum;
using jsontext::Lanes;

namespace {

// Loops over this pair check a fixed expectation on the vector code and on the byte code in turn,
// so a mistake the two share is caught too, which comparing them with each other would miss.
constexpr Lanes kBothLanes[] = { Lanes::widest, Lanes::scalar };

// Renders input for failure messages. The inputs hold control bytes and broken UTF-8, which would
// garble a test log. A backslash in the input is printed as it is, so the result is for reading
// and cannot be turned back into the bytes.
std::string shownBytes(const QByteArray &bytes)
{
    std::string out;
    for (const char c : bytes) {
        // Taken as unsigned, the byte 0xC3 is 195 whether or not char is signed, and the range
        // test below sends it to the hex branch: the bytes "a\xC3" are shown as a\xc3.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
            out += c;
        else
            out += "\\x" + QByteArray(1, c).toHex().toStdString();
    }
    return out;
}

// What one reading of a string gives: the text and where the reader
// stopped, or none.
struct StringRead {
    // None stands for a refused string, which is different from an empty text: the input of a lone
    // closing quote reads as a text of no characters.
    std::optional<QString> text;
    qsizetype stop = -1;
    // Compares the stop as well as the text, so a path that decodes correctly but leaves the
    // reader at another byte counts as different.
    friend bool operator==(const StringRead &, const StringRead &) = default;
};

// Reads one string whose opening quote is already behind the reader; readString moves p along as
// it reads, which is how the stop is known afterwards.
StringRead readStringOn(const QByteArray &afterQuote, Lanes lanes)
{
    const char *p = afterQuote.constData();
    QString out;
    // A refusal drops both the partly filled text and the place of p. The two paths may notice a
    // broken string at different bytes, and that is not counted as a difference.
    if (!jsontext::readString(p, p + afterQuote.size(), out, lanes))
        return {};
    // The stop is the offset just behind the closing quote: for the input ab",1] it is 3.
    return { out, p - afterQuote.constData() };
}

// Turns the reader's exception into none, so that acceptance, refusal and the value read can be
// compared in one step. Another kind of exception is not caught and fails the test.
std::optional<JSONValue> documentOn(QByteArrayView text, Lanes lanes)
{
    try {
        JSONReader r(text, lanes);
        JSONValue v = r.value(0);
        // One complete value is not yet a document: "true false" yields true first and is refused
        // here because text is left.
        if (!r.atEnd())
            return std::nullopt;
        return v;
    } catch (const JSONReadFailure &) {
        return std::nullopt;
    }
}

// The reader's byte strings: copied out, and (with an owner) unescaped in
// place in the buffer.
std::optional<QByteArray> utf8StringOn(const QByteArray &literal, bool inPlace, Lanes lanes)
{
    // A copied QByteArray shares its data with the original until it is detached. Reading in place
    // writes into the buffer, and the callers use the same literal again for the other path, so
    // the bytes must be separate before the view is taken.
    QByteArray buffer = literal;
    buffer.detach();
    try {
        // The second argument selects the mode: with the buffer as owner the string is unescaped
        // where it lies, with a null pointer it is copied out.
        JSONReader r(QByteArrayView(buffer), inPlace ? &buffer : nullptr, lanes);
        QByteArray out = r.utf8String();
        // Copies the bytes themselves, since an in-place result may still refer to the buffer,
        // which ends with this function.
        return QByteArray(out.constData(), out.size());
    } catch (const JSONReadFailure &) {
        return std::nullopt;
    }
}

// The pieces a string is made of, each with its meaning: none where the
// string that holds it is refused.
struct TextPiece {
    const char *name;
    QByteArray bytes;
    std::optional<QString> text;
};

// Holds valid pieces beside broken ones, so one loop can check acceptance and refusal alike. A
// doubled backslash in a row is a JSON escape, while \xC5 and the like are raw UTF-8 bytes.
const std::vector<TextPiece> &textPieces()
{
    static const std::vector<TextPiece> table {
        { "short escapes", "\\n\\t\\r\\b\\f\\\"\\\\\\/", QStringLiteral("\n\t\r\b\f\"\\/") },
        { "escaped slashes", "a\\/b\\/\\/c", QStringLiteral("a/b//c") },
        { "unicode escapes", "\\u00e7\\u0000\\u001F\\u20ac", QStringLiteral("ç") + QChar(0) + QChar(0x1F) + QStringLiteral("€") },
        { "surrogate pair escaped", "\\ud83d\\ude00", QStringLiteral("😀") },
        { "lone high surrogate", "\\ud800", std::nullopt },
        { "lone low surrogate", "\\udc00", std::nullopt },
        { "high surrogate then a letter", "\\ud800\\u0041", std::nullopt },
        { "short unicode escape", "\\u12", std::nullopt },
        { "unknown escape", "\\x", std::nullopt },
        { "two-byte letters", "\xC5\x9F\xC4\xB1\xC3\xA7", QStringLiteral("şıç") },
        { "three-byte letter", "\xE2\x82\xAC", QStringLiteral("€") },
        { "four-byte letter", "\xF0\x9F\x94\x90", QStringLiteral("🔐") },
        { "lowest two-byte letter", "\xC2\x80", QString(QChar(0x80)) },
        { "DEL", "\x7F", QString(QChar(0x7F)) },
        { "overlong two bytes", "\xC0\xAF", std::nullopt },
        { "overlong three bytes", "\xE0\x80\x80", std::nullopt },
        { "encoded surrogate", "\xED\xA0\x80", std::nullopt },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt },
        { "lone second byte", "\x9F", std::nullopt },
        { "lead without its second byte", "\xC3 ", std::nullopt },
        { "cut three-byte letter", "\xE2\x82", std::nullopt },
        { "byte 0xFF", "\xFF", std::nullopt },
        { "raw control", "\x01", std::nullopt },
        { "raw line feed", "\n", std::nullopt },
    };
    return table;
}

} // namespace

TEST(JSONText, StringsReadTheSameOnBothPaths)
{
    // Each piece at every place of a 32-byte block, with plain runs before
    // and after it long enough for the vector loops to step over it.
    for (const TextPiece &piece : textPieces()) {
        SCOPED_TRACE(piece.name);
        for (int before = 0; before < 40; ++before) {
            // The lengths lie on both sides of the 16- and 32-byte steps, and 70 leaves two full
            // 32-byte steps and a rest of six. With 0 the closing quote follows the piece
            // directly.
            for (const int after : { 0, 1, 15, 16, 31, 32, 33, 70 }) {
                const QByteArray inner = QByteArray(before, 'a') + piece.bytes + QByteArray(after, 'z');
                // Text goes on behind the quote, as it would inside an array, so a reader that
                // runs past the end of the string shows it in its stop.
                const QByteArray text = inner + "\",1]";
                const StringRead vector = readStringOn(text, Lanes::widest);
                // Both paths are compared first; once they agree, checking one of them against the
                // table covers the other.
                ASSERT_EQ(vector, readStringOn(text, Lanes::scalar)) << shownBytes(text);
                ASSERT_EQ(vector.text.has_value(), piece.text.has_value()) << shownBytes(text);
                if (piece.text) {
                    ASSERT_EQ(*vector.text, QString(before, u'a') + *piece.text + QString(after, u'z'));
                    // The closing quote is consumed: with no letters before, the two-byte escape
                    // \n and one letter after, inner has 3 bytes and the stop is 4.
                    ASSERT_EQ(vector.stop, inner.size() + 1);
                }
                // Cut anywhere, no string is whole.
                for (const qsizetype cut : { inner.size(), inner.size() - 1, qsizetype(before) }) {
                    const QByteArray truncated = inner.left(cut);
                    ASSERT_EQ(readStringOn(truncated, Lanes::widest), StringRead {}) << shownBytes(truncated);
                    ASSERT_EQ(readStringOn(truncated, Lanes::scalar), StringRead {}) << shownBytes(truncated);
                }
                const QByteArray literal = "\"" + inner + "\"";
                // Here the paths are compared with each other alone; which bytes each mode must
                // give is fixed by the next test.
                for (const bool inPlace : { false, true })
                    ASSERT_EQ(utf8StringOn(literal, inPlace, Lanes::widest), utf8StringOn(literal, inPlace, Lanes::scalar))
                        << shownBytes(literal) << " in place " << inPlace;
                // The two helpers the string code rests on are also compared directly, over valid
                // and broken content alike, so a difference is seen even where the surrounding
                // reader would hide it.
                ASSERT_EQ(jsontext::plainEnd(inner.cbegin(), inner.cend(), Lanes::widest),
                    jsontext::plainEnd(inner.cbegin(), inner.cend(), Lanes::scalar));
                ASSERT_EQ(jsontext::anyBeyondASCII(inner.cbegin(), inner.cend(), Lanes::widest),
                    jsontext::anyBeyondASCII(inner.cbegin(), inner.cend(), Lanes::scalar));
            }
        }
    }
}

TEST(JSONText, BytesOfPlainStringsComeOutAsTheyStand)
{
    // Printable ASCII with escaped slashes is handed out without the
    // escapes, read in place or copied; anything else is read as text when
    // copied, and refused in place (the bytes before it may be written
    // over already).
    struct Case {
        // The content without its quotes, followed by what each mode must return for it; none
        // means the mode refuses the string.
        QByteArray inner;
        std::optional<QByteArray> copied;
        std::optional<QByteArray> inPlace;
    };
    // At 45 bytes the run is longer than one 32-byte step, so the special byte is met after a
    // vector step and again, with the shift, at other places inside a block.
    const QByteArray run(45, 'b');
    // In the last row the lone backslash escapes the closing quote that is added later, so the
    // string has no end and both modes refuse it. The row before it ends in a lead byte with no
    // second byte.
    const std::vector<Case> cases {
        { run + "\\/" + run, run + "/" + run, run + "/" + run },
        { "\\/\\/" + run, "//" + run, "//" + run },
        { run + "\\n", run + "\n", std::nullopt },
        { run + "\xC3\xA7", run + "\xC3\xA7", std::nullopt },
        { run + "\xC3", std::nullopt, std::nullopt },
        { run + "\\", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        for (int shift = 0; shift < 33; ++shift) {
            const QByteArray literal = "\"" + QByteArray(shift, 'a') + c.inner + "\"";
            // Puts the same shift in front of an expected result but keeps none as none: a refused
            // string stays refused however far it is shifted.
            const auto withShift = [&](const std::optional<QByteArray> &bytes) {
                return bytes ? std::optional<QByteArray>(QByteArray(shift, 'a') + *bytes) : std::nullopt;
            };
            for (const Lanes lanes : kBothLanes) {
                ASSERT_EQ(utf8StringOn(literal, false, lanes), withShift(c.copied)) << shownBytes(literal);
                ASSERT_EQ(utf8StringOn(literal, true, lanes), withShift(c.inPlace)) << shownBytes(literal);
            }
        }
    }
}

TEST(JSONText, DocumentsReadTheSameOnBothPaths)
{
    // The nesting limit is checked on both of its sides: 512 open arrays are accepted and 513 are
    // refused.
    const QByteArray deepest = QByteArray(512, '[') + QByteArray(512, ']');
    const QByteArray tooDeep = QByteArray(513, '[') + QByteArray(513, ']');
    struct Case {
        QByteArray text;
        bool valid;
    };
    // The number rows sit at the edges of a double. 1.7976931348623157e308 is the largest one,
    // while ...159e308 would round to infinity and is refused; 5e-324 is the smallest above zero,
    // while 1e-400 would round to zero and is refused. 9007199254740993 is 2^53 + 1 and is
    // accepted although no double holds it exactly. A key repeated through an escape is accepted
    // here.
    const std::vector<Case> cases {
        { "0", true },
        { "-0", true },
        { "1.7976931348623157e308", true },
        { "-1.7976931348623157e308", true },
        { "1.7976931348623159e308", false },
        { "1e309", false },
        { "5e-324", true },
        { "2.2250738585072014e-308", true },
        { "1e-400", false },
        { "9007199254740993", true },
        { "123456789012345678901234567890", true },
        { "1E+2", true },
        { "01", false },
        { "1.", false },
        { "-", false },
        { ".5", false },
        { "+1", false },
        { "[1,2", false },
        { "[1,]", false },
        { "{\"a\":1,}", false },
        { "{\"a\" 1}", false },
        { "{\"\\u0061\":[true,false,null],\"a\":{\"b\":\"\\ud83d\\ude00\"}}", true },
        { "{\"k\xC3\xA7\":\"v\",\"k\\u00e7\":\"w\"}", true },
        { " \t\n\r[ \"x\" , 2 ]\n", true },
        { "\"\xF0\x9F\x94\x90 kasa\"", true },
        { "[\"\xED\xA0\x80\"]", false },
        { "nul", false },
        { "true false", false },
        { deepest, true },
        { tooDeep, false },
    };
    for (const Case &c : cases) {
        // The same document shifted against the vector steps, and every
        // prefix of it cut short.
        for (int shift = 0; shift < 33; ++shift) {
            // White space before a document is allowed, so the shift moves the bytes against the
            // vector steps without changing whether they are valid.
            const QByteArray text = QByteArray(shift, ' ') + c.text;
            const auto read = documentOn(text, Lanes::widest);
            // The table is checked on the vector path, and the next comparison carries the result
            // over to the scalar one, values included.
            ASSERT_EQ(read.has_value(), c.valid) << shownBytes(text);
            ASSERT_EQ(read, documentOn(text, Lanes::scalar)) << shownBytes(text);
        }
        // Leaves out the two nested documents of 1024 and 1026 bytes, whose prefixes would cost
        // over a thousand reads per path; the other rows are shorter than 64 bytes.
        if (c.text.size() > 64)
            continue;
        for (qsizetype cut = 0; cut < c.text.size(); ++cut) {
            // A prefix has no expected outcome of its own, as some are documents themselves:
            // "1E+2" cut to "1" is valid, cut to "1E" it is not. Agreement of the paths is what
            // counts.
            const QByteArray prefix = c.text.left(cut);
            ASSERT_EQ(documentOn(prefix, Lanes::widest), documentOn(prefix, Lanes::scalar)) << shownBytes(prefix);
        }
    }
}

namespace {

// The bytes the writer gives for a text, written straight into a byte array
// and through a sink of the smallest buffer, which the runs cross.
std::optional<QByteArray> writtenText(
    const QString &text, JSONWriter::Slashes slashes, Lanes lanes, bool throughSink)
{
    QByteArray out;
    try {
        if (throughSink) {
            // The pieces are joined in the order they arrive. The sink is declared before the
            // writer and so outlives it.
            const std::function<void(QByteArrayView)> sink = [&](QByteArrayView piece) { out.append(piece); };
            JSONWriter w(sink, 64, slashes, lanes);
            w.string(text);
            // With a sink the last bytes may still be in the writer's buffer, so out is complete
            // after the flush and not before.
            w.flush();
        } else {
            JSONWriter w(out, slashes, lanes);
            w.string(text);
            w.flush();
        }
    } catch (const JSONWriteError &) {
        // What had already reached out before the refusal is dropped; a refused text gives none
        // and no partial bytes.
        return std::nullopt;
    }
    return out;
}

// The counterpart of writtenText for text held as UTF-8. It escapes slashes in both modes, so its
// result can be compared with the same expected bytes.
std::optional<QByteArray> writtenBytes(QByteArrayView bytes, Lanes lanes, bool throughSink)
{
    QByteArray out;
    try {
        if (throughSink) {
            const std::function<void(QByteArrayView)> sink = [&](QByteArrayView piece) { out.append(piece); };
            JSONWriter w(sink, 64, JSONWriter::Slashes::escaped, lanes);
            w.utf8String(bytes);
            w.flush();
        } else {
            JSONWriter w(out, JSONWriter::Slashes::escaped, lanes);
            w.utf8String(bytes);
            w.flush();
        }
    } catch (const JSONWriteError &) {
        return std::nullopt;
    }
    return out;
}

} // namespace

TEST(JSONText, TextsWriteTheSameOnBothPaths)
{
    struct Case {
        const char *name;
        QString text;
        // Written with '/' escaped; none where the writer refuses the text.
        std::optional<QByteArray> escaped;
    };
    // The length 18 is three escapes of six bytes. Controls without a short form are written with
    // lower-case hex digits, and DEL, which JSON does not require to be escaped, stays one raw
    // byte.
    const std::vector<Case> cases {
        { "plain", QStringLiteral("kasa"), QByteArray("kasa") },
        { "slashes", QStringLiteral("https://x.org/a"), QByteArray("https:\\/\\/x.org\\/a") },
        { "quote and backslash", QStringLiteral("\"\\"), QByteArray("\\\"\\\\") },
        { "short escapes", QStringLiteral("\b\f\n\r\t"), QByteArray("\\b\\f\\n\\r\\t") },
        { "other controls", QString(QChar(0x01)) + QChar(0x1F) + QChar(0), QByteArray("\\u0001\\u001f\\u0000", 18) },
        { "DEL", QString(QChar(0x7F)), QByteArray("\x7F") },
        { "letters beyond ASCII", QStringLiteral("şı€🔐"), QByteArray("\xC5\x9F\xC4\xB1\xE2\x82\xAC\xF0\x9F\x94\x90") },
        { "lone high surrogate", QString(QChar(0xD83D)), std::nullopt },
        { "lone low surrogate", QString(QChar(0xDE00)) + u'a', std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int before = 0; before < 40; ++before) {
            // Here the text is UTF-16: 8 units fill sixteen bytes, 7 fall one short of that, and
            // 70 are more than the 64-byte buffer of the sink can take at once.
            for (const int after : { 0, 7, 8, 16, 70 }) {
                const QString text = QString(before, u'a') + c.text + QString(after, u'z');
                // The expected bytes include the quotes. A text with a lone surrogate has no UTF-8
                // form, so none is expected whatever surrounds it.
                const std::optional<QByteArray> expected = c.escaped
                    ? std::optional<QByteArray>("\"" + QByteArray(before, 'a') + *c.escaped + QByteArray(after, 'z') + "\"")
                    : std::nullopt;
                for (const Lanes lanes : kBothLanes) {
                    for (const bool throughSink : { false, true }) {
                        ASSERT_EQ(writtenText(text, JSONWriter::Slashes::escaped, lanes, throughSink), expected)
                            << before << " " << after << " sink " << throughSink;
                        // This mode has no column in the table. The scalar writer without a sink
                        // is the reference for it, and reading the result back shows that the
                        // reference itself kept the text.
                        const auto plainSlashes = writtenText(text, JSONWriter::Slashes::asTheyStand, lanes, throughSink);
                        ASSERT_EQ(plainSlashes, writtenText(text, JSONWriter::Slashes::asTheyStand, Lanes::scalar, false));
                        if (plainSlashes) {
                            // Read back, the text is what was written.
                            const auto back = documentOn(*plainSlashes, lanes);
                            ASSERT_TRUE(back && back->isString());
                            ASSERT_EQ(back->string(), text);
                        }
                    }
                }
                // Held as UTF-8 bytes, the same text is written the same.
                if (expected) {
                    // Done for accepted texts alone: toUtf8 would replace a lone surrogate with
                    // another character, and the writer would then be given valid bytes.
                    const QByteArray bytes = text.toUtf8();
                    for (const Lanes lanes : kBothLanes)
                        for (const bool throughSink : { false, true })
                            ASSERT_EQ(writtenBytes(bytes, lanes, throughSink), expected);
                }
            }
        }
    }
    // Bytes that are not UTF-8 are refused on both paths.
    for (const Lanes lanes : kBothLanes)
        for (const bool throughSink : { false, true })
            EXPECT_EQ(writtenBytes(QByteArrayView("ab\xC3", 3), lanes, throughSink), std::nullopt);
}
