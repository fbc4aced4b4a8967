// The details line of a picture, read with Exiv2 (which knows the kind by the bytes):
//   taken YYYY-MM-DD HH:MM:SS · Make Model · W×H · GPS lat, lon
// "taken" is DateTimeOriginal, else DateTimeDigitized, else DateTime (a malformed or zero time is
// passed over); the model alone when it starts with the make's first word ("Canon" "Canon EOS
// 300D", "NIKON CORPORATION" "NIKON D70"); the size of the image itself, else EXIF's
// PixelX/YDimension; GPS in signed decimal degrees with five decimals, only when latitude,
// longitude and both their references are present and in range (minutes and seconds are not
// checked: writers round 47' 59.99" to 47' 60").

#include "probe/DetailsText.h"
#include "probe/FileDetails.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <optional>

namespace tavrel {

namespace {

void SilenceExiv2() {
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        // HEIF and other ISO base media files, when this Exiv2 was built to read them.
        Exiv2::enableBMFF(true);
        return true;
    }();
    (void)once;
}

std::string Value(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return {};
    return CleanDetailsText(it->toString());
}

// "YYYY:MM:DD HH:MM:SS" (also with "-" in the date) -> "YYYY-MM-DD HH:MM:SS", or empty.
std::string TakenTime(const std::string& text) {
    if (text.size() < 19)
        return {};
    auto digits = [&](std::size_t at, std::size_t n, int low, int high) -> bool {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + (text[i] - '0');
        }
        return v >= low && v <= high;
    };
    bool dateSeparators = (text[4] == ':' && text[7] == ':') || (text[4] == '-' && text[7] == '-');
    if (!dateSeparators || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return {};
    if (!digits(0, 4, 1, 9999) || !digits(5, 2, 1, 12) || !digits(8, 2, 1, 31) ||
        !digits(11, 2, 0, 23) || !digits(14, 2, 0, 59) || !digits(17, 2, 0, 60))
        return {};
    std::string out = text.substr(0, 19);
    out[4] = out[7] = '-';
    return out;
}

std::string Camera(std::string make, std::string model) {
    if (make.empty() || model.empty())
        return make + model;
    std::string first = make.substr(0, make.find(' '));
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    if (model.size() >= first.size() && lower(model.substr(0, first.size())) == lower(first) &&
        (model.size() == first.size() || model[first.size()] == ' '))
        return model;
    return make + " " + model;
}

// Degrees from a GPS coordinate (three rationals) and its reference, or nullopt.
std::optional<double> Degrees(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                              char positive, char negative, double limit) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    auto ref = exif.findKey(Exiv2::ExifKey(refKey));
    if (it == exif.end() || ref == exif.end() || it->count() < 3)
        return std::nullopt;
    std::string r = ref->toString();
    if (r.empty() || (r[0] != positive && r[0] != negative))
        return std::nullopt;
    std::array<double, 3> parts{};
    for (long i = 0; i < 3; ++i) {
        Exiv2::Rational q = it->toRational(i);
        if (q.second <= 0 || q.first < 0)
            return std::nullopt;
        parts[static_cast<std::size_t>(i)] = static_cast<double>(q.first) / q.second;
    }
    double v = parts[0] + parts[1] / 60 + parts[2] / 3600;
    if (!(v <= limit))
        return std::nullopt;
    return r[0] == negative ? -v : v;
}

std::string Decimal(double v) {
    if (std::fabs(v) < 0.000005)
        v = 0; // no "-0.00000"
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    return std::string(buf, res.ptr);
}

std::string Line(Exiv2::Image& image) {
    const Exiv2::ExifData& exif = image.exifData();
    std::vector<std::string> parts;
    for (const char* key :
         {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
        std::string taken = TakenTime(Value(exif, key));
        if (!taken.empty()) {
            parts.push_back("taken " + taken);
            break;
        }
    }
    parts.push_back(Camera(Value(exif, "Exif.Image.Make"), Value(exif, "Exif.Image.Model")));
    long width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0) {
        auto w = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        auto h = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
        width = w != exif.end() && w->count() > 0 ? w->toLong() : 0;
        height = h != exif.end() && h->count() > 0 ? h->toLong() : 0;
    }
    if (width > 0 && height > 0)
        parts.push_back(std::to_string(width) + "\xC3\x97" + std::to_string(height));
    auto lat =
        Degrees(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'N', 'S', 90);
    auto lon =
        Degrees(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'E', 'W', 180);
    if (lat && lon)
        parts.push_back("GPS " + Decimal(*lat) + ", " + Decimal(*lon));
    return JoinDetails(parts);
}

} // namespace

std::string PictureDetailsLine(int fd, std::string_view name) {
    (void)name; // Exiv2 knows the kind by the bytes
    try {
        SilenceExiv2();
        auto image = Exiv2::ImageFactory::open(ProcFdPath(fd), false);
        if (!image.get())
            return {};
        image->readMetadata();
        return Line(*image);
    } catch (...) {
        return {};
    }
}

} // namespace tavrel
