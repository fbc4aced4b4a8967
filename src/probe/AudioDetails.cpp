// The details line of a sound file, read with TagLib:
//   Artist – Title · Album (Year) · track N · M:SS · N kbit/s
// The TagLib file type is chosen by the name's extension (the file itself is opened as
// /proc/self/fd/N, which has none); Ogg files are tried as Vorbis, Opus, FLAC and Speex in turn.

#include "probe/DetailsText.h"
#include "probe/FileDetails.h"

#include <memory>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/audioproperties.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <vector>

namespace tavrel {

namespace {

// TagLib's debug messages would go to standard error; the probe prints nothing.
class SilentListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void SilenceTagLib() {
    static SilentListener listener;
    static const bool once = (TagLib::setDebugListener(&listener), true);
    (void)once;
}

constexpr auto kReadStyle = TagLib::AudioProperties::Average;

template <class T>
std::unique_ptr<TagLib::File> Try(TagLib::IOStream* stream) {
    auto file = std::make_unique<T>(stream, true, kReadStyle);
    if (!file->isValid())
        return nullptr;
    return file;
}

std::unique_ptr<TagLib::File> TryMpeg(TagLib::IOStream* stream) {
    auto file = std::make_unique<TagLib::MPEG::File>(
        stream, TagLib::ID3v2::FrameFactory::instance(), true, kReadStyle);
    if (!file->isValid())
        return nullptr;
    return file;
}

std::unique_ptr<TagLib::File> TryFlac(TagLib::IOStream* stream) {
    auto file = std::make_unique<TagLib::FLAC::File>(
        stream, TagLib::ID3v2::FrameFactory::instance(), true, kReadStyle);
    if (!file->isValid())
        return nullptr;
    return file;
}

// stream: not owned, outlives the file.
std::unique_ptr<TagLib::File> OpenAudio(TagLib::IOStream* stream, const std::string& ext) {
    if (ext == "mp3")
        return TryMpeg(stream);
    if (ext == "flac")
        return TryFlac(stream);
    if (ext == "ogg" || ext == "oga") {
        if (auto f = Try<TagLib::Ogg::Vorbis::File>(stream))
            return f;
        if (auto f = Try<TagLib::Ogg::Opus::File>(stream))
            return f;
        if (auto f = Try<TagLib::Ogg::FLAC::File>(stream))
            return f;
        return Try<TagLib::Ogg::Speex::File>(stream);
    }
    if (ext == "opus")
        return Try<TagLib::Ogg::Opus::File>(stream);
    if (ext == "m4a")
        return Try<TagLib::MP4::File>(stream);
    if (ext == "aac") {
        // Usually raw ADTS, whose frames TagLib 1.13 does not know, but whose ID3 tags it reads;
        // sometimes an MP4 file under this name.
        if (auto f = Try<TagLib::MP4::File>(stream))
            return f;
        auto file = std::make_unique<TagLib::MPEG::File>(
            stream, TagLib::ID3v2::FrameFactory::instance(), false, kReadStyle);
        return file;
    }
    if (ext == "wma")
        return Try<TagLib::ASF::File>(stream);
    if (ext == "wav")
        return Try<TagLib::RIFF::WAV::File>(stream);
    if (ext == "mpc")
        return Try<TagLib::MPC::File>(stream);
    if (ext == "ape")
        return Try<TagLib::APE::File>(stream);
    if (ext == "wv")
        return Try<TagLib::WavPack::File>(stream);
    return nullptr;
}

std::string Text(const TagLib::String& s) {
    return CleanDetailsText(s.to8Bit(true));
}

// The tags of a file, the first that has a field giving it. A WAV file's tag() is its ID3v2 tag
// alone; its RIFF INFO tag comes after it.
std::vector<const TagLib::Tag*> TagsOf(TagLib::File& file) {
    std::vector<const TagLib::Tag*> tags;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        if (wav->hasID3v2Tag())
            tags.push_back(wav->ID3v2Tag());
        if (wav->hasInfoTag())
            tags.push_back(wav->InfoTag());
    } else if (const TagLib::Tag* tag = file.tag()) {
        tags.push_back(tag);
    }
    return tags;
}

std::string Line(TagLib::File& file) {
    std::vector<const TagLib::Tag*> tags = TagsOf(file);
    auto text = [&](TagLib::String (TagLib::Tag::*field)() const) {
        for (const TagLib::Tag* tag : tags)
            if (std::string s = Text((tag->*field)()); !s.empty())
                return s;
        return std::string();
    };
    auto number = [&](unsigned (TagLib::Tag::*field)() const) {
        for (const TagLib::Tag* tag : tags)
            if (unsigned n = (tag->*field)())
                return n;
        return 0u;
    };
    std::vector<std::string> parts;
    std::string artist = text(&TagLib::Tag::artist), title = text(&TagLib::Tag::title);
    if (!artist.empty() && !title.empty())
        parts.push_back(artist + " \xE2\x80\x93 " + title);
    else
        parts.push_back(artist + title);
    std::string album = text(&TagLib::Tag::album);
    if (unsigned year = number(&TagLib::Tag::year)) {
        if (!album.empty())
            album += ' ';
        album += "(" + std::to_string(year) + ")";
    }
    parts.push_back(album);
    if (unsigned track = number(&TagLib::Tag::track))
        parts.push_back("track " + std::to_string(track));
    if (const TagLib::AudioProperties* audio = file.audioProperties()) {
        int ms = audio->lengthInMilliseconds();
        if (ms >= 500)
            parts.push_back(FormatDuration(static_cast<std::uint64_t>(ms + 500) / 1000));
        if (int rate = audio->bitrate(); rate > 0)
            parts.push_back(std::to_string(rate) + " kbit/s");
    }
    return JoinDetails(parts);
}

} // namespace

std::string AudioDetailsLine(int fd, std::string_view name) {
    try {
        SilenceTagLib();
        TagLib::FileStream stream(ProcFdPath(fd).c_str(), true);
        if (!stream.isOpen())
            return {};
        std::unique_ptr<TagLib::File> file = OpenAudio(&stream, LowerExtension(name));
        if (!file)
            return {};
        return Line(*file);
    } catch (...) {
        return {};
    }
}

} // namespace tavrel
