#pragma once

// How the command line prints catalogue text: one buffered writer per command, text shown safely
// on a terminal, and JSON strings escaped in place (no JSON value per row).

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrel::cli {

// Collects output and hands it to the stream in large blocks.
class OutBuffer {
public:
    explicit OutBuffer(std::ostream& os)
        : os_(os) {
        buf_.reserve(kBlock + 4096);
    }
    ~OutBuffer() { Flush(); }
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;

    std::string& Text() { return buf_; }
    OutBuffer& operator<<(std::string_view s) {
        buf_.append(s);
        return *this;
    }
    OutBuffer& operator<<(char c) {
        buf_ += c;
        return *this;
    }
    OutBuffer& operator<<(std::int64_t v);
    // Writes the collected text out once there is a block of it.
    void Ready() {
        if (buf_.size() >= kBlock)
            Flush();
    }
    void Flush();

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::ostream& os_;
    std::string buf_;
};

// Catalogue bytes as text for a terminal (DisplayText): valid UTF-8 as it is, anything else
// decoded as Windows-1252; then every C0 and C1 control character and DEL is shown escaped
// ("\n", "\r", "\t", "\x1b", "\x9b"), so a name cannot move the cursor, retitle the terminal or
// break a line of the output.
void AppendDisplayText(std::string& out, std::string_view bytes);
// Catalogue bytes as a JSON string with its quotes: decoded as DisplayText decodes, not escaped
// for the terminal, and escaped as JSON requires (the same text nlohmann-json's dump writes).
void AppendJsonText(std::string& out, std::string_view bytes);

} // namespace tavrel::cli
