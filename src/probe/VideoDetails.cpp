// The details line of a video, read with libmediainfo:
//   H:MM:SS · W×H · video codec / audio codec
// (M:SS below an hour; codecs as MediaInfo's Format, e.g. "AVC / AAC"; a part left out when
// missing, and no " / " when there is only one codec.)
//
// MediaInfo is fed the file's bytes through its buffer interface rather than given a name: it
// then cannot open files beside this one (the continuation parts of a VOB, the references of a
// QuickTime movie), and the probe decides how many bytes it reads. ParseSpeed 0.3 makes it read
// the headers and a little of the streams, not the whole file.

#include "probe/DetailsText.h"
#include "probe/FileDetails.h"

#include <MediaInfo/MediaInfo.h>
#include <cwchar>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

using MediaInfoLib::Stream_Audio;
using MediaInfoLib::Stream_General;
using MediaInfoLib::Stream_Video;

// At most this much of a file is read, over all the seeks MediaInfo asks for.
constexpr std::uint64_t kMaxBytesRead = 64ull << 20;
constexpr int kMaxSeeks = 256;

std::string Utf8(const MediaInfoLib::String& s) {
    std::string out;
    for (wchar_t w : s) {
        auto c = static_cast<std::uint32_t>(w);
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return CleanDetailsText(out);
}

// A non-negative number MediaInfo gave as text ("2000", "2000.000"), or -1.
double Number(const MediaInfoLib::String& s) {
    if (s.empty())
        return -1;
    wchar_t* end = nullptr;
    double v = std::wcstod(s.c_str(), &end);
    if (end == s.c_str() || !(v >= 0) || v > 1e15)
        return -1;
    return v;
}

bool Feed(MediaInfoLib::MediaInfo& mi, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return false;
    auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<unsigned char> buffer(64 << 10);
    mi.Open_Buffer_Init(size, 0);
    std::uint64_t at = 0, total = 0;
    int seeks = 0;
    while (at < size && total < kMaxBytesRead) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n <= 0)
            break;
        total += static_cast<std::uint64_t>(n);
        at += static_cast<std::uint64_t>(n);
        std::size_t status = mi.Open_Buffer_Continue(buffer.data(), static_cast<std::size_t>(n));
        if (status & 0x08) // finished
            break;
        ZenLib::int64u to = mi.Open_Buffer_Continue_GoTo_Get();
        if (to != static_cast<ZenLib::int64u>(-1)) {
            if (to >= size || ++seeks > kMaxSeeks)
                break;
            at = to;
            mi.Open_Buffer_Init(size, at);
        }
    }
    mi.Open_Buffer_Finalize();
    return true;
}

std::string Line(MediaInfoLib::MediaInfo& mi) {
    std::vector<std::string> parts;
    double ms = Number(mi.Get(Stream_General, 0, __T("Duration")));
    if (ms >= 500)
        parts.push_back(FormatDuration(static_cast<std::uint64_t>((ms + 500) / 1000)));
    bool hasVideo = mi.Count_Get(Stream_Video) > 0, hasAudio = mi.Count_Get(Stream_Audio) > 0;
    if (hasVideo) {
        double w = Number(mi.Get(Stream_Video, 0, __T("Width")));
        double h = Number(mi.Get(Stream_Video, 0, __T("Height")));
        if (w >= 1 && h >= 1)
            parts.push_back(std::to_string(static_cast<std::uint64_t>(w)) + "\xC3\x97" +
                            std::to_string(static_cast<std::uint64_t>(h)));
    }
    std::string video = hasVideo ? Utf8(mi.Get(Stream_Video, 0, __T("Format"))) : "";
    std::string audio = hasAudio ? Utf8(mi.Get(Stream_Audio, 0, __T("Format"))) : "";
    if (!video.empty() && !audio.empty())
        parts.push_back(video + " / " + audio);
    else
        parts.push_back(video + audio);
    return JoinDetails(parts);
}

} // namespace

std::string VideoDetailsLine(int fd, std::string_view name) {
    (void)name; // MediaInfo knows the container by the bytes
    try {
        MediaInfoLib::MediaInfo mi;
        mi.Option(__T("ParseSpeed"), __T("0.3"));
        mi.Option(__T("Internet"), __T("No"));
        if (!Feed(mi, fd))
            return {};
        return Line(mi);
    } catch (...) {
        return {};
    }
}

} // namespace tavrel
