// The probe's details of a video (MediaInfo), for each extension it reads; each input in a
// child process (see FuzzProbeApart).

#include "ProbeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzProbeApart(data, size,
                          {"v.mp4", "v.m4v", "v.mkv", "v.webm", "v.avi", "v.mpg", "v.mpeg", "v.vob",
                           "v.wmv", "v.mov", "v.3gp", "v.ts", "v.m2ts"},
                          false);
}
