// Known-answer tests of the crypto layer against published vectors.
#include "platform/Crypto.h"
#include "platform/Nonce.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace pellum::platform;

namespace {

Bytes hex(const std::string &h)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes ascii(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes toBytes(const SecretBytes &s)
{
    return Bytes(s.data(), s.data() + s.size());
}

} // namespace

TEST(Pbkdf2, Rfc7914Vectors)
{
    struct Case {
        std::string password, salt;
        std::uint32_t rounds;
        std::string expected;
    };
    const Case cases[] = {
        { "passwd", "salt", 1,
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783" },
        { "Password", "NaCl", 80000,
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d" },
    };
    for (const auto &c : cases) {
        SecretBytes out(64);
        ASSERT_TRUE(pbkdf2HmacSha256(ascii(c.password), ascii(c.salt), c.rounds, out));
        EXPECT_EQ(toBytes(out), hex(c.expected)) << c.password;
    }
}

TEST(Pbkdf2, ZeroRoundsIsAFailure)
{
    SecretBytes out(32);
    EXPECT_FALSE(pbkdf2HmacSha256(ascii("x"), ascii("salt"), 0, out));
}

TEST(Hkdf, Rfc5869CaseThreeWithEmptySalt)
{
    const Bytes ikm(22, 0x0b);
    const auto okm = hkdfSha256(ikm, {}, {}, 42);
    EXPECT_EQ(toBytes(okm),
        hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
            "9d201395faa4b61a96c8"));
    // An empty salt is the RFC's default of HashLen zero bytes.
    EXPECT_EQ(hkdfSha256(ikm, Bytes(32, 0), {}, 42), okm);
}

TEST(AesGcm, GcmSpecVectors)
{
    struct Case {
        std::string key, iv, plaintext, aad, ciphertext, tag;
    };
    const Case cases[] = {
        // AES-256 test cases 13, 14 and 16 of the GCM specification.
        { std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b" },
        { std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "", "cea7403d4d606b6e074ec5d3baf39d18",
            "d0d1c8a799996bf0265b98b5d48ab919" },
        { "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
            "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa"
            "0de6"
            "57ba637b39",
            "feedfacedeadbeeffeedfacedeadbeefabaddad2",
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393"
            "ba7a0a"
            "bcc9f662",
            "76fc6ece0f4e1768cddf8853bb2d551b" },
    };
    for (const auto &c : cases) {
        const SecretBytes key(hex(c.key));
        const auto box = aesGcmSeal(key, hex(c.iv), hex(c.plaintext), hex(c.aad));
        EXPECT_EQ(box.ciphertext, hex(c.ciphertext));
        EXPECT_EQ(box.tag, hex(c.tag));
        Bytes opened;
        ASSERT_TRUE(aesGcmOpen(key, hex(c.iv), box.ciphertext, box.tag, hex(c.aad), opened));
        EXPECT_EQ(opened, hex(c.plaintext));
        Bytes badTag = box.tag;
        badTag[0] ^= 1;
        EXPECT_FALSE(aesGcmOpen(key, hex(c.iv), box.ciphertext, badTag, hex(c.aad), opened));
        EXPECT_FALSE(aesGcmOpen(key, hex(c.iv), box.ciphertext, box.tag, ascii("other"), opened));
    }
}

// A thread seals through one context it keeps: every seal must still take
// its own key and nonce, whatever came before it on the thread (another key,
// a refused call) or on another thread.
TEST(AesGcm, SealsAreIndependentOfEarlierSealsOnTheThread)
{
    const SecretBytes key(hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"));
    const Bytes iv = hex("cafebabefacedbaddecaf888");
    const Bytes plaintext = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72");
    const Bytes aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const GcmBox expected = aesGcmSeal(key, iv, plaintext, aad);
    const SecretBytes otherKey(hex(std::string(64, '7')));

    const auto sealsAsExpected = [&] {
        const GcmBox box = aesGcmSeal(key, iv, plaintext, aad);
        return box.ciphertext == expected.ciphertext && box.tag == expected.tag;
    };
    for (int round = 0; round < 3; ++round) {
        const GcmBox other = aesGcmSeal(otherKey, Bytes(12, 1), plaintext, {});
        EXPECT_NE(other.ciphertext, expected.ciphertext);
        EXPECT_TRUE(sealsAsExpected());
        EXPECT_THROW(aesGcmSeal(key, Bytes(8), plaintext, aad), CryptoLibraryError);
        EXPECT_TRUE(sealsAsExpected());
        // Without associated data the tag differs; the next seal has its own again.
        EXPECT_NE(aesGcmSeal(key, iv, plaintext, {}).tag, expected.tag);
        EXPECT_TRUE(sealsAsExpected());
    }
    std::vector<std::thread> threads;
    std::array<bool, 4> same {};
    for (std::size_t t = 0; t < same.size(); ++t)
        threads.emplace_back([&, t] {
            bool all = true;
            for (int i = 0; i < 50; ++i) {
                aesGcmSeal(otherKey, Bytes(12, static_cast<std::uint8_t>(i)), plaintext, aad);
                all = all && sealsAsExpected();
            }
            same[t] = all;
        });
    for (auto &thread : threads)
        thread.join();
    for (const bool s : same)
        EXPECT_TRUE(s);
}

// One opener keeps its context and key from box to box: each box must
// still open under its own key and nonce alone, whatever the box before it
// was (under another key, refused, malformed).
TEST(AesGcm, AnOpenerOpensEachBoxAsIfItWereTheFirst)
{
    const SecretBytes key(hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"));
    const SecretBytes otherKey(hex(std::string(64, '7')));
    const Bytes plaintext = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72");
    const Bytes aad = ascii("item:1");
    struct Box {
        const SecretBytes *key;
        Bytes nonce;
        GcmBox sealed;
        bool opens;
    };
    std::vector<Box> boxes;
    for (std::uint8_t i = 0; i < 12; ++i) {
        const SecretBytes &k = i % 3 == 2 ? otherKey : key;
        Box box { &k, Bytes(12, i), aesGcmSeal(k, Bytes(12, i), plaintext, aad), i % 4 != 1 };
        if (!box.opens)
            box.sealed.tag[5] ^= 0x40;
        boxes.push_back(std::move(box));
    }
    GcmOpener opener;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box &box = boxes[i];
            Bytes out(plaintext.size(), 0xAA);
            EXPECT_EQ(
                opener.openInto(*box.key, box.nonce, box.sealed.ciphertext, box.sealed.tag, aad, out.data()), box.opens)
                << "box " << i;
            // A refused box leaves nothing of its plaintext behind.
            EXPECT_EQ(out, box.opens ? plaintext : Bytes(plaintext.size(), 0)) << "box " << i;
            if (i == 6) {
                EXPECT_THROW(opener.openInto(key, Bytes(8), box.sealed.ciphertext, box.sealed.tag, aad, out.data()),
                    CryptoLibraryError);
                EXPECT_THROW(opener.openInto(key, box.nonce, box.sealed.ciphertext, Bytes(12), aad, out.data()),
                    CryptoLibraryError);
            }
        }
    }
    // Under the wrong key a box is refused, not opened with the key before it.
    Bytes out(plaintext.size());
    ASSERT_TRUE(opener.openInto(key, boxes[0].nonce, boxes[0].sealed.ciphertext, boxes[0].sealed.tag, aad, out.data()));
    EXPECT_FALSE(
        opener.openInto(otherKey, boxes[0].nonce, boxes[0].sealed.ciphertext, boxes[0].sealed.tag, aad, out.data()));
}

TEST(AesGcm, RefusesWrongParameterSizes)
{
    const SecretBytes shortKey(16);
    EXPECT_THROW(aesGcmSeal(shortKey, Bytes(12), {}, {}), CryptoLibraryError);
    const SecretBytes key(32);
    EXPECT_THROW(aesGcmSeal(key, Bytes(8), {}, {}), CryptoLibraryError);
}

TEST(Sha256, KnownDigest)
{
    EXPECT_EQ(sha256(ascii("abc")), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(SecretBytes, CopiesAreDeepAndEqualityIsByContent)
{
    SecretBytes a { 1, 2, 3 };
    SecretBytes b = a;
    EXPECT_EQ(a, b);
    EXPECT_NE(a.data(), b.data());
    SecretBytes c = std::move(b);
    EXPECT_TRUE(b.empty()); // NOLINT(bugprone-use-after-move): a moved-from secret is emptied
    EXPECT_EQ(c, a);
    EXPECT_FALSE(SecretBytes({ 1, 2 }) == a);
    EXPECT_TRUE(SecretBytes().isAllZero());
    EXPECT_TRUE(SecretBytes(32).isAllZero());
    EXPECT_FALSE(a.isAllZero());
}

TEST(Random, DrawsDistinctValues)
{
    EXPECT_EQ(randomBytes(12).size(), 12u);
    EXPECT_NE(randomBytes(16), randomBytes(16));
    EXPECT_FALSE(randomSecret(32) == randomSecret(32));
}

TEST(HmacSha256, Rfc4231Vectors)
{
    EXPECT_EQ(hmacSha256(ascii("Jefe"), ascii("what do ya want for nothing?")),
        hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // A key longer than the block is hashed first.
    EXPECT_EQ(hmacSha256(Bytes(131, 0xaa), ascii("Test Using Larger Than Block-Size Key - Hash Key First")),
        hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
}

// Nonces come from a block drawn at once: many more than one block, from
// several threads, are all different.
TEST(Random, NoncesAreNeverHandedOutTwice)
{
    std::set<std::array<std::uint8_t, kGcmNonceSize>> seen;
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(seen.insert(randomNonce()).second);
    std::vector<std::vector<std::array<std::uint8_t, kGcmNonceSize>>> drawn(4);
    std::vector<std::thread> threads;
    for (auto &list : drawn)
        threads.emplace_back([&list] {
            for (int i = 0; i < 300; ++i)
                list.push_back(randomNonce());
        });
    for (auto &thread : threads)
        thread.join();
    for (const auto &list : drawn)
        for (const auto &nonce : list)
            EXPECT_TRUE(seen.insert(nonce).second);
}

// A forked child must not hand out the nonces left in its parent's block:
// the same key would then seal two texts under one nonce.
TEST(Random, AForkedChildDrawsNoNonceOfItsParent)
{
    randomNonce(); // the parent's block is drawn and mostly unused
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        std::array<std::uint8_t, 4 * kGcmNonceSize> nonces {};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto nonce = randomNonce();
            std::copy(nonce.begin(), nonce.end(), nonces.begin() + static_cast<std::ptrdiff_t>(i * kGcmNonceSize));
        }
        const bool written = write(pipeEnds[1], nonces.data(), nonces.size()) == static_cast<ssize_t>(nonces.size());
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::array<std::uint8_t, 4 * kGcmNonceSize> fromChild {};
    std::size_t got = 0;
    while (got < fromChild.size()) {
        const ssize_t n = read(pipeEnds[0], fromChild.data() + got, fromChild.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, fromChild.size());
    std::set<std::array<std::uint8_t, kGcmNonceSize>> parents;
    for (int i = 0; i < 200; ++i)
        parents.insert(randomNonce());
    for (std::size_t i = 0; i < 4; ++i) {
        std::array<std::uint8_t, kGcmNonceSize> nonce {};
        std::copy_n(fromChild.begin() + static_cast<std::ptrdiff_t>(i * kGcmNonceSize), kGcmNonceSize, nonce.begin());
        EXPECT_EQ(parents.count(nonce), 0u) << "nonce " << i << " of the child";
    }
}
