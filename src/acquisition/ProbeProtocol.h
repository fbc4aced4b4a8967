#pragma once

// The conversation between a scan and the probe program (tavrel-probe), which reads file details
// with large parsers of outside input in a process of its own.
//
// The two ends share a SOCK_SEQPACKET socket pair (message boundaries kept). Each request is one
// message, with the file's open descriptor attached (SCM_RIGHTS):
//   offset  size  field
//   0       1     flags      bit 0: make a thumbnail of a picture; other bits 0
//   1       ...   name       the file's name (its extension picks the reader), at most 4096 bytes
// Each reply is one message of at most kMaxProbeReply bytes:
//   0       4     line size  UInt32 little-endian, at most 4096
//   4       ...   line       the details line (UTF-8)
//   ...     ...   thumbnail  the rest: JPEG bytes, or nothing
// A reply that is cut short, too large or inconsistent counts as a failure of that file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

enum class DetailKind { None, Audio, Picture, Video };

// By the name's extension, in any letter case; None for files no reader understands.
DetailKind DetailKindOf(std::string_view name);

inline constexpr std::size_t kMaxProbeName = 4096;
inline constexpr std::size_t kMaxProbeLine = 4096;
inline constexpr std::size_t kMaxProbeReply = 128 << 10; // within a socket's default buffer

enum ProbeFlags : std::uint8_t { ProbeThumbnail = 1 };

struct ProbeReply {
    std::string Line;
    std::string Thumbnail;
};

std::string EncodeProbeRequest(std::uint8_t flags, std::string_view name);
// nullopt for a malformed request.
std::optional<std::pair<std::uint8_t, std::string>> DecodeProbeRequest(std::string_view bytes);
std::string EncodeProbeReply(const ProbeReply& reply);
// nullopt for a malformed reply.
std::optional<ProbeReply> DecodeProbeReply(std::string_view bytes);

} // namespace tavrel
