// The probe's details of a sound file (TagLib), for each extension it reads.

#include "ProbeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzProbe(data, size,
                     {"a.mp3", "a.flac", "a.ogg", "a.oga", "a.opus", "a.m4a", "a.aac", "a.wma",
                      "a.wav", "a.mpc", "a.ape", "a.wv"},
                     false);
}
