// The checksum file Disc<N>.cdh: golden bytes from the layout table, and damaged files.

#include "catalogue/ChecksumFile.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <xxhash.h>

using namespace tavrel;
using tavrel::test::Bytes;

namespace {

// Written by hand from the layout: three files (hashed, unreadable, not hashed), disc 7.
std::string Golden() {
    // Header: signature, two bytes, a reserved 16-bit field, disc number 7, the stamp as its low
    // then high 32-bit word (giving 0x0123456789ABCDEF), and a record count of 3.
    Bytes b;
    b.Raw("CDH\x1A").U8(1).U8(1).U16(0).I32(7).U32(0x89ABCDEFu).U32(0x01234567u).U32(3);
    // Each record starts with its status byte: 1 followed by a 16-byte digest, 2 followed by an
    // error code and offset, 0 for a file not hashed.
    b.U8(1).Raw("0123456789abcdef");
    b.U8(2).I32(5).I64(65536);
    b.U8(0);
    std::string s = b.str();
    // The trailer is the XXH3-64 of every byte before it, written as its low then high 32 bits.
    std::uint64_t check = XXH3_64bits(s.data(), s.size());
    Bytes tail;
    tail.U32(static_cast<std::uint32_t>(check)).U32(static_cast<std::uint32_t>(check >> 32));
    return s + tail.str();
}

} // namespace

TEST(ChecksumFile, GoldenBytesReadAndWriteBack) {
    const std::string golden = Golden();
    DiscChecksums sums = ParseChecksums(golden, "Disc7.cdh");
    EXPECT_EQ(sums.Algorithm(), ChecksumAlgorithm::Xxh3_128);
    EXPECT_EQ(sums.Number, 7);
    EXPECT_EQ(sums.Stamp, 0x0123456789ABCDEFull);
    ASSERT_EQ(sums.Count(), 3u);
    EXPECT_EQ(sums.Digest(0), "0123456789abcdef");
    EXPECT_EQ(sums.StatusOf(1), DiscChecksums::Unreadable);
    ASSERT_NE(sums.FailureOf(1), nullptr);
    EXPECT_EQ(sums.FailureOf(1)->Error, 5);
    EXPECT_EQ(sums.FailureOf(1)->Offset, 65536);
    EXPECT_EQ(sums.Digest(1), "");
    EXPECT_EQ(sums.StatusOf(2), DiscChecksums::NotHashed);
    EXPECT_EQ(sums.HashedCount(), 1u);
    // Writing the parsed sums gives back identical bytes.
    EXPECT_EQ(SerializeChecksums(sums), golden);
}

TEST(ChecksumFile, DamagedBytesAreRefusedNeverMisread) {
    const std::string golden = Golden();
    // Cut at every byte.
    for (std::size_t n = 0; n < golden.size(); ++n)
        EXPECT_THROW(ParseChecksums(golden.substr(0, n), "x.cdh"), FormatError) << n;
    // Any byte changed (the check catches what the structure does not).
    for (std::size_t i = 0; i < golden.size(); ++i) {
        // Bytes 6 and 7 are the reserved field and are left out of the loop.
        if (i == 6 || i == 7)
            continue; // reserved
        std::string bad = golden;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_THROW(ParseChecksums(bad, "x.cdh"), FormatError) << i;
    }
    // A count the bytes cannot hold, with a valid check.
    Bytes b;
    // A count of 0xFFFFFFFF after a valid header, with no records following.
    b.Raw("CDH\x1A").U8(1).U8(2).U16(0).I32(1).U32(0).U32(0).U32(0xFFFFFFFFu);
    std::string s = b.str();
    std::uint64_t check = XXH3_64bits(s.data(), s.size());
    // A matching check is appended so the parse gets past the check and fails on the count.
    s += std::string(reinterpret_cast<const char*>(&check), 8);
    try {
        ParseChecksums(s, "x.cdh");
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds the file"), std::string::npos) << e.what();
    }
}

TEST(ChecksumFile, NamesAndAlgorithms) {
    EXPECT_EQ(ChecksumFileName(12, "/c/"), "/c/Disc12.cdh");
    EXPECT_EQ(ChecksumFileBeside("/c/Disc12.cdc"), "/c/Disc12.cdh");
    EXPECT_EQ(ParseChecksumAlgorithm("SHA-256"), ChecksumAlgorithm::Sha256);
    EXPECT_EQ(ParseChecksumAlgorithm("xxh3-128"), ChecksumAlgorithm::Xxh3_128);
    EXPECT_EQ(ParseChecksumAlgorithm("md5"), std::nullopt);
    DiscChecksums sums(ChecksumAlgorithm::Sha256);
    // Five bytes is not the 32 of a SHA-256 digest, so AddHashed throws.
    EXPECT_THROW(sums.AddHashed("short"), Error);
}
