#pragma once

// The field kinds both file formats are made of: flat, little-endian, unaligned, no names.
//
//   Byte      1      unsigned 8-bit
//   Word      2      unsigned 16-bit
//   Int32     4      32-bit, two's complement when signed (serials and check values unsigned)
//   Int64     8      64-bit, low 32 bits first
//   Double    8      IEEE-754 binary64
//   String    2 + n  Word n, then n bytes of text (no terminator); at most 65535 bytes
//   Chars(n)  n      n bytes of text, n known from the context (signatures, entry names)
//
// FieldReader never trusts a length: every read is checked against the bytes that remain and a
// short read raises TruncatedError naming the file and the byte offset. FieldWriter refuses texts
// that do not fit their length field instead of cutting them.

#include "platform/Error.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tavrel {

// The data ends before a field does.
class TruncatedError : public FormatError {
public:
    using FormatError::FormatError;
};

class FieldReader {
public:
    // data: the bytes to read; fileName and baseOffset only serve error texts (the offset of
    // data[0] in the file).
    FieldReader(std::string_view data, std::string fileName, std::uint64_t baseOffset = 0)
        : data_(data)
        , fileName_(std::move(fileName))
        , base_(baseOffset) {}

    std::uint8_t ReadByte() {
        Need(1);
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    std::uint16_t ReadWord() {
        Need(2);
        auto p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
        pos_ += 2;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t ReadUInt32() {
        Need(4);
        std::uint32_t v = Le32(data_.data() + pos_);
        pos_ += 4;
        return v;
    }
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
    std::int64_t ReadInt64() {
        Need(8);
        std::uint64_t lo = Le32(data_.data() + pos_);
        std::uint64_t hi = Le32(data_.data() + pos_ + 4);
        pos_ += 8;
        return static_cast<std::int64_t>(lo | (hi << 32));
    }
    double ReadDouble() {
        std::uint64_t bits = static_cast<std::uint64_t>(ReadInt64());
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    std::string_view ReadChars(std::size_t n) {
        Need(n);
        std::string_view s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    std::string_view ReadStringView() { return ReadChars(ReadWord()); }
    std::string ReadString() { return std::string(ReadStringView()); }
    void Skip(std::uint64_t n) {
        if (n > Remaining())
            Truncated(n);
        pos_ += static_cast<std::size_t>(n);
    }

    std::size_t Position() const { return pos_; }
    std::uint64_t FileOffset() const { return base_ + pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    const std::string& FileName() const { return fileName_; }
    std::string_view Data() const { return data_; }

    // Raises FormatError: "<file>: damaged file at byte <offset>: <what>".
    [[noreturn]] void Fail(const std::string& what) const;
    [[noreturn]] void FailAt(std::uint64_t fileOffset, const std::string& what) const;

private:
    static std::uint32_t Le32(const char* c) {
        auto p = reinterpret_cast<const unsigned char*>(c);
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    void Need(std::size_t n) {
        if (n > data_.size() - pos_)
            Truncated(n);
    }
    [[noreturn]] void Truncated(std::uint64_t n) const;

    std::string_view data_;
    std::string fileName_;
    std::uint64_t base_;
    std::size_t pos_ = 0;
};

class FieldWriter {
public:
    explicit FieldWriter(std::string& out)
        : out_(out) {}

    void WriteByte(std::uint8_t v) { out_ += static_cast<char>(v); }
    void WriteWord(std::uint16_t v) {
        char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        out_.append(b, 2);
    }
    void WriteUInt32(std::uint32_t v) {
        char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
        out_.append(b, 4);
    }
    void WriteInt32(std::int32_t v) { WriteUInt32(static_cast<std::uint32_t>(v)); }
    void WriteInt64(std::int64_t v) {
        auto u = static_cast<std::uint64_t>(v);
        WriteUInt32(static_cast<std::uint32_t>(u));
        WriteUInt32(static_cast<std::uint32_t>(u >> 32));
    }
    void WriteDouble(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        WriteInt64(static_cast<std::int64_t>(bits));
    }
    // Raises Error for texts over 65535 bytes; what names the field in the error text.
    void WriteString(std::string_view s, const char* what = "text");
    void WriteChars(std::string_view s) { out_.append(s); }

    std::string& Buffer() { return out_; }

private:
    std::string& out_;
};

inline constexpr std::size_t kMaxStringBytes = 65535;
inline constexpr std::size_t kMaxEntryNameBytes = 32767;

} // namespace tavrel
