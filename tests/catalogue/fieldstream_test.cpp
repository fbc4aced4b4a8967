/*
 * Tests two encoders: FieldWriter and FieldReader, which write and read little-endian fields with
 * 16-bit length-prefixed texts, and DosTime, which packs DOS dates and counts return dates in days
 * from 1899-12-30.
 */
#include "catalogue/DosTime.h"
#include "catalogue/FieldStream.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace tavrel;

TEST(FieldStream, WritesTheLayoutOfEachKind) {
    std::string out;
    FieldWriter w(out);
    w.WriteString("abc");
    w.WriteString("");
    w.WriteInt32(0x12345678);
    w.WriteInt64(0x0000000100000002LL);
    w.WriteDouble(NoReturnDate());
    w.WriteChars("CDB");
    // Thirty bytes: 2+3 for "abc", 2 for the empty text, 4, 8, 8 for the double, then 3 for
    // WriteChars, which writes no length prefix.
    EXPECT_EQ(out, std::string("\x03\x00"
                               "abc"
                               "\x00\x00"
                               "\x78\x56\x34\x12"
                               "\x02\x00\x00\x00\x01\x00\x00\x00"
                               "\x00\x00\x00\x00\x00\x00\xF8\xFF"
                               "CDB",
                               30));
}

TEST(FieldStream, ReadsBackTextsWithEmbeddedZeros) {
    std::string out;
    FieldWriter w(out);
    std::string withZero("a\0b", 3);
    w.WriteString(withZero);
    w.WriteString("");
    FieldReader r(out, "x");
    EXPECT_EQ(r.ReadString(), withZero);
    EXPECT_EQ(r.ReadString(), "");
    EXPECT_EQ(r.ReadChars(0), "");
    EXPECT_TRUE(r.AtEnd());
}

TEST(FieldStream, RefusesTextsLongerThanTheLengthField) {
    std::string out;
    FieldWriter w(out);
    EXPECT_NO_THROW(w.WriteString(std::string(65535, 'x')));
    // 65535 is the largest length two bytes hold, so 65536 is refused before anything is appended.
    EXPECT_THROW(w.WriteString(std::string(65536, 'x'), "description"), Error);
    EXPECT_EQ(out.size(), 2u + 65535u) << "a refused text writes nothing";
}

TEST(FieldStream, ShortReadsNameTheFileAndOffset) {
    std::string data("\x05\x00"
                     "ab",
                     4);
    // With a base offset of 100, the text starts after the 2-byte length, at byte 102, where only
    // 2 of 5 bytes exist.
    FieldReader r(data, "/cat/Disc1.cdc", 100);
    try {
        r.ReadString();
        FAIL() << "no error";
    } catch (const TruncatedError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("/cat/Disc1.cdc"), std::string::npos) << what;
        EXPECT_NE(what.find("byte 102"), std::string::npos) << what;
    }
    FieldReader r2(std::string_view("\x01\x02\x03", 3), "f");
    EXPECT_THROW(r2.ReadInt32(), TruncatedError);
    EXPECT_THROW(r2.Skip(4), TruncatedError);
}

TEST(DosTime, PacksAndClampsLocalTimes) {
    DosDateTime t{2003, 7, 14, 13, 45, 31};
    std::uint32_t p = PackDosDateTime(t);
    // Date bits: 2003-1980=23 from bit 9, month from bit 5, day below; time bits: hour from bit
    // 11, minute from bit 5, and 31/2=15 seconds.
    EXPECT_EQ(p >> 16, static_cast<std::uint32_t>((23 << 9) | (7 << 5) | 14));
    EXPECT_EQ(p & 0xFFFF, static_cast<std::uint32_t>((13 << 11) | (45 << 5) | 15));
    DosDateTime back = UnpackDosDateTime(p);
    EXPECT_EQ(back.second, 30) << "two-second resolution";
    EXPECT_EQ(DosDateTimeFromUnix(0), PackDosDateTime({1980, 1, 1, 0, 0, 0}))
        << "1970 clamps to the first DOS moment";
    // The last DOS moment: year 1980+127, and 29×2 = 58 seconds.
    EXPECT_EQ(DosDateTimeFromUnix(4200000000000LL), PackDosDateTime({2107, 12, 31, 23, 59, 58}));
}

TEST(DosTime, ReturnDatesCountDaysFrom1899) {
    EXPECT_EQ(DaysFromCivil(1899, 12, 30), 0.0);
    // Day 0 is 1899-12-30, so 1900-01-01 is two days on.
    EXPECT_EQ(DaysFromCivil(1900, 1, 1), 2.0);
    EXPECT_EQ(DaysFromCivil(2024, 2, 29), 45351.0);
    int y, m, d;
    // The fraction .75 is a time of day and leaves the date unchanged.
    CivilFromDays(45351.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    EXPECT_FALSE(HasDate(NoReturnDate()));
    EXPECT_FALSE(HasDate(std::nan("1")));
}
