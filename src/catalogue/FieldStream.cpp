/*
 * Builds the reader's error texts, each naming the file and the absolute byte offset, and checks
 * that a text fits its Word length before writing it.
 */
#include "catalogue/FieldStream.h"

namespace tavrel {

void FieldReader::Fail(const std::string& what) const {
    FailAt(FileOffset(), what);
}

void FieldReader::FailAt(std::uint64_t fileOffset, const std::string& what) const {
    throw FormatError(fileName_ + ": damaged file at byte " + std::to_string(fileOffset) + ": " +
                      what);
}

void FieldReader::Truncated(std::uint64_t n) const {
    // For a Word read at byte 10 with 1 byte left the text reads "the file ends 1 bytes before a
    // field of 2 bytes".
    throw TruncatedError(fileName_ + ": damaged file at byte " + std::to_string(FileOffset()) +
                         ": the file ends " + std::to_string(Remaining()) +
                         " bytes before a field of " + std::to_string(n) + " bytes");
}

void FieldWriter::WriteString(std::string_view s, const char* what) {
    if (s.size() > kMaxStringBytes)
        throw Error(std::string("The ") + what + " is too long to be stored: " +
                    std::to_string(s.size()) + " bytes, at most 65535 are allowed");
    WriteWord(static_cast<std::uint16_t>(s.size()));
    out_.append(s);
}

} // namespace tavrel
