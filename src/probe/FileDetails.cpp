#include "probe/FileDetails.h"

namespace tavrel {

std::string BoundedDetailsLine(std::string line) {
    if (line.size() <= kMaxDetailsLine)
        return line;
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
    std::size_t cut = kMaxDetailsLine - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    line.resize(cut);
    line += ellipsis;
    return line;
}

FileDetails ReadFileDetails(int fd, std::string_view name, bool wantThumbnail) {
    FileDetails d;
    switch (DetailKindOf(name)) {
    case DetailKind::Audio:
        d.Line = AudioDetailsLine(fd, name);
        break;
    case DetailKind::Picture:
        d.Line = PictureDetailsLine(fd, name);
        if (wantThumbnail)
            d.Thumbnail = MakeThumbnail(fd, name);
        break;
    case DetailKind::Video:
        d.Line = VideoDetailsLine(fd, name);
        break;
    case DetailKind::None:
        break;
    }
    d.Line = BoundedDetailsLine(std::move(d.Line));
    return d;
}

} // namespace tavrel
