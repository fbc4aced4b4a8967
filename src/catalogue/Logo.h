#pragma once

// Disc logos are kept as JPEG bytes, exactly as stored in the content file. libjpeg-turbo decodes
// and encodes them through an error manager that raises Error instead of ending the process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels; // Width * Height * 3 bytes, rows top to bottom
};

// Raises Error when the bytes are not a JPEG image whose header can be read.
void CheckJpeg(std::string_view jpeg);
RgbImage DecodeJpeg(std::string_view jpeg);
std::string EncodeJpeg(const RgbImage& image, int quality = 90);

} // namespace tavrel
