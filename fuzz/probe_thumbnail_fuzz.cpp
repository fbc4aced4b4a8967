// The probe's thumbnails: JPEG (libjpeg-turbo), PNG (libpng) and the JPEG previews Exiv2 finds
// in other pictures. The kind is told by the bytes, so one name each path is enough.

#include "ProbeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzProbe(data, size, {"t.jpg", "t.png", "t.nef"}, true);
}
