/*
 * Sorts a file by its lower-cased extension and frames the messages exchanged with the probe. A
 * request is a flags byte followed by the name, cut to kMaxProbeName. A reply is a little-endian
 * 32-bit line length, the line cut to kMaxProbeLine, then the thumbnail bytes. Each decoder checks
 * sizes against the same limits its encoder applies.
 */
#include "acquisition/ProbeProtocol.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavrel {

namespace {

std::string LowerExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // No dot, or a name ending in a dot, gives no extension and so None; only the last dot counts,
    // so "a.tar.GZ" gives "gz".
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

DetailKind DetailKindOf(std::string_view name) {
    static constexpr std::array<std::string_view, 12> audio = {
        "mp3", "flac", "ogg", "oga", "opus", "m4a", "aac", "wma", "wav", "mpc", "ape", "wv"};
    static constexpr std::array<std::string_view, 17> picture = {
        "jpg", "jpeg", "jpe", "tif", "tiff", "png", "heic", "heif", "webp",
        "cr2", "crw",  "nef", "arw", "dng",  "orf", "rw2",  "pef"};
    static constexpr std::array<std::string_view, 13> video = {"mp4", "m4v",  "mkv", "webm", "avi",
                                                               "mpg", "mpeg", "vob", "wmv",  "mov",
                                                               "3gp", "ts",   "m2ts"};
    std::string ext = LowerExtension(name);
    if (ext.empty())
        return DetailKind::None;
    auto in = [&](const auto& list) {
        return std::find(list.begin(), list.end(), ext) != list.end();
    };
    if (in(audio))
        return DetailKind::Audio;
    if (in(picture))
        return DetailKind::Picture;
    if (in(video))
        return DetailKind::Video;
    return DetailKind::None;
}

namespace {

// Lowest byte first: 0x01020304 appends 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads in[0..3] unchecked, so the caller must have at least four bytes.
std::uint32_t GetU32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

} // namespace

std::string EncodeProbeRequest(std::uint8_t flags, std::string_view name) {
    std::string out(1, static_cast<char>(flags));
    out += name.substr(0, kMaxProbeName);
    return out;
}

std::optional<std::pair<std::uint8_t, std::string>> DecodeProbeRequest(std::string_view bytes) {
    // size() - 1 cannot wrap because empty input is rejected first.
    if (bytes.empty() || bytes.size() - 1 > kMaxProbeName)
        return std::nullopt;
    auto flags = static_cast<std::uint8_t>(bytes[0]);
    // Any bit besides ProbeThumbnail makes the request malformed.
    if ((flags & ~ProbeThumbnail) != 0)
        return std::nullopt;
    return std::make_pair(flags, std::string(bytes.substr(1)));
}

std::string EncodeProbeReply(const ProbeReply& reply) {
    std::string line = reply.Line.substr(0, kMaxProbeLine);
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(line.size()));
    out += line;
    // A thumbnail that would push the reply past kMaxProbeReply is dropped whole, never cut, so
    // the line still arrives.
    if (out.size() + reply.Thumbnail.size() <= kMaxProbeReply)
        out += reply.Thumbnail;
    return out;
}

std::optional<ProbeReply> DecodeProbeReply(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.size() > kMaxProbeReply)
        return std::nullopt;
    std::uint32_t n = GetU32(bytes);
    // Keeps substr within bounds: a 10-byte reply leaves 6 bytes after the header, so n = 7 is
    // rejected.
    if (n > kMaxProbeLine || n > bytes.size() - 4)
        return std::nullopt;
    ProbeReply r;
    r.Line.assign(bytes.substr(4, n));
    r.Thumbnail.assign(bytes.substr(4 + n));
    return r;
}

} // namespace tavrel
