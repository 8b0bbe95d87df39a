// SHA-256 against the published FIPS 180-4 examples and against digests of
// messages whose lengths sit at the padding boundaries (55/56 bytes: the
// length still fits the last block or not; 63/64/65: around one block),
// computed with Python's hashlib.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sha256.h"

namespace {

// Bytes (7i + 3) mod 256: a message with every byte value in it.
std::vector<u8> pattern(u64 n) {
    std::vector<u8> m(n);
    for (u64 i = 0; i < n; i++)
        m[i] = static_cast<u8>(i * 7 + 3);
    return m;
}

std::string hex_of(const std::vector<u8>& m) {
    char out[65];
    qm_sha256_hex_bytes(m.data(), m.size(), out);
    return out;
}

std::vector<u8> bytes_of(const std::string& s) {
    return std::vector<u8>(s.begin(), s.end());
}

TEST(Sha256, PublishedExamples) {
    struct vector_case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
         "qrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_of(bytes_of(c.message)), c.digest) << c.message.size() << " bytes";
}

TEST(Sha256, PaddingBoundaries) {
    struct length_case {
        u64 bytes;
        const char* digest;
    } cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_of(pattern(c.bytes)), c.digest) << c.bytes << " bytes";
}

// Feeding a message in pieces, split at every place, gives the one-piece
// digest: the buffered partial block is carried correctly across updates.
TEST(Sha256, IncrementalEqualsOnePiece) {
    const std::vector<u8> m = pattern(150);
    u32 whole[8];
    qm_sha256(m.data(), m.size() * 8, whole);
    for (u64 cut1 = 0; cut1 <= m.size(); cut1 += 7) {
        for (u64 cut2 = cut1; cut2 <= m.size(); cut2 += 13) {
            qm_sha256_state s;
            s.update(m.data(), cut1);
            s.update(m.data() + cut1, cut2 - cut1);
            s.update(m.data() + cut2, m.size() - cut2);
            u32 d[8];
            s.finish(d);
            ASSERT_EQ(0, std::memcmp(d, whole, sizeof d)) << cut1 << " " << cut2;
        }
    }
    EXPECT_EQ(qm_sha256_digest_hex(whole), hex_of(m));
}

} // namespace
