// The probe's details of a picture (Exiv2) with its thumbnail, for each extension it reads.

#include "ProbeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzProbe(data, size,
                     {"p.jpg", "p.tif", "p.png", "p.webp", "p.heic", "p.cr2", "p.crw", "p.nef",
                      "p.arw", "p.dng", "p.orf", "p.rw2", "p.pef"},
                     true);
}
