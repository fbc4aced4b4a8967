#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::test {

// A fresh temporary folder (ending with "/"), removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Out of line: GCC 12 at -O3 warns falsely (-Wrestrict) about the inlined concatenation.
    std::string operator/(std::string_view name) const;

private:
    std::string path_;
};

// Builds little-endian bytes by hand, for golden files written from the layout tables.
class Bytes {
public:
    Bytes& U8(std::uint8_t v);
    Bytes& U16(std::uint16_t v);
    Bytes& U32(std::uint32_t v);
    Bytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    Bytes& I64(std::int64_t v);
    Bytes& F64(double v);
    Bytes& Raw(std::string_view s);
    Bytes& Str(std::string_view s); // Word length + bytes
    const std::string& str() const { return b_; }
    operator const std::string&() const { return b_; }
    operator std::string_view() const { return b_; }

private:
    std::string b_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program with arguments (no shell), capturing its output.
CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText = {});
// Runs tavrel-cli with the arguments, with a private HOME.
CommandResult Cli(const std::vector<std::string>& args);

} // namespace tavrel::test
