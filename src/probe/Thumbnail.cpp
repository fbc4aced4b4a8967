// A small JPEG of a picture (at most kThumbnailSide pixels on the longest side), turned upright
// by the EXIF orientation when the picture has one.
//
// - JPEG: the thumbnail a camera put in the EXIF block (IFD1) when it has at least
//   kThumbnailSide pixels on its longest side and the picture's shape (within 1 %); else the
//   picture decoded by libjpeg-turbo at the smallest DCT scale (1/8 .. 8/8) that still gives at
//   least kThumbnailSide pixels, then box-averaged down. A 12-megapixel photo takes ~20 ms the
//   second way, its camera thumbnail well under 1 ms.
// - PNG: decoded by libpng row by row (palette, gray and 16-bit samples made 8-bit RGB, alpha laid
//   over white), box-averaged down while it is read; of an interlaced PNG only the last pass's
//   rows (every other row, full width) are used.
// - Anything else (camera raws, TIFF, WebP...): the largest JPEG preview Exiv2 finds embedded in
//   the file, at most kMaxPreviewBytes, decoded as above.
// No picture is decoded whose header claims more than kMaxPixels pixels or a side longer than
// kMaxSide; libjpeg keeps at most kMaxJpegMemory and kMaxJpegScans; at most kMaxFileBytes of a
// file are read. Errors of libjpeg and libpng come back through setjmp/longjmp; every C++ object
// such a jump could pass over lives in the caller's frame.

#include "probe/DetailsText.h"
#include "probe/FileDetails.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

constexpr std::uint64_t kMaxPixels = 100'000'000;
constexpr std::uint32_t kMaxSide = 30000;
constexpr std::uint64_t kMaxFileBytes = 64ull << 20;
constexpr std::uint64_t kJpegStartBytes = 256u << 10;
constexpr std::uint32_t kMaxPreviewBytes = 8u << 20;
constexpr long kMaxJpegMemory = 256l << 20;
constexpr int kMaxJpegScans = 500;
constexpr int kQuality = 75;

bool Acceptable(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct Pixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgb;
};

// Averages rows of a source picture, given one at a time from the top, into boxes of the target.
class BoxScaler {
public:
    // A picture of sw × sh, scaled so that its longest side is at most kThumbnailSide, of which
    // rows (evenly spread, e.g. every other one) are given.
    void Reset(int sw, int sh, int rows) {
        sw_ = sw, sh_ = rows;
        int longest = std::max(sw, sh);
        int side = std::min(longest, kThumbnailSide);
        tw_ = std::max(
            1, static_cast<int>((static_cast<std::int64_t>(sw) * side + longest / 2) / longest));
        th_ = std::max(
            1, static_cast<int>((static_cast<std::int64_t>(sh) * side + longest / 2) / longest));
        firstColumn_.resize(static_cast<std::size_t>(tw_) + 1);
        for (int x = 0; x <= tw_; ++x)
            firstColumn_[static_cast<std::size_t>(x)] =
                static_cast<int>(static_cast<std::int64_t>(x) * sw / tw_);
        sums_.assign(static_cast<std::size_t>(tw_) * th_ * 3, 0);
        rows_.assign(static_cast<std::size_t>(th_), 0);
        y_ = 0;
    }

    void AddRow(const std::uint8_t* rgb) {
        if (y_ >= sh_)
            return;
        auto ty = static_cast<std::size_t>(static_cast<std::int64_t>(y_) * th_ / sh_);
        std::uint32_t* out = &sums_[ty * static_cast<std::size_t>(tw_) * 3];
        for (int x = 0; x < tw_; ++x) {
            std::uint32_t r = 0, g = 0, b = 0;
            for (int sx = firstColumn_[static_cast<std::size_t>(x)];
                 sx < firstColumn_[static_cast<std::size_t>(x) + 1]; ++sx) {
                const std::uint8_t* p = rgb + static_cast<std::size_t>(sx) * 3;
                r += p[0], g += p[1], b += p[2];
            }
            out[x * 3] += r, out[x * 3 + 1] += g, out[x * 3 + 2] += b;
        }
        ++rows_[ty];
        ++y_;
    }

    // The target; rows that got no source row (a source cut short) stay grey.
    Pixels Finish() const {
        Pixels p;
        p.Width = tw_, p.Height = th_;
        p.Rgb.assign(static_cast<std::size_t>(tw_) * th_ * 3, 128);
        for (int y = 0; y < th_; ++y) {
            if (rows_[static_cast<std::size_t>(y)] == 0)
                continue;
            for (int x = 0; x < tw_; ++x) {
                std::uint32_t n =
                    rows_[static_cast<std::size_t>(y)] *
                    static_cast<std::uint32_t>(firstColumn_[static_cast<std::size_t>(x) + 1] -
                                               firstColumn_[static_cast<std::size_t>(x)]);
                std::size_t at = (static_cast<std::size_t>(y) * tw_ + x) * 3;
                for (int c = 0; c < 3; ++c)
                    p.Rgb[at + c] = static_cast<std::uint8_t>((sums_[at + c] + n / 2) / n);
            }
        }
        return p;
    }

    int Rows() const { return y_; }

private:
    int sw_ = 0, sh_ = 0, tw_ = 0, th_ = 0, y_ = 0;
    std::vector<int> firstColumn_;
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint32_t> rows_;
};

// Turns p upright by the EXIF orientation (1..8; anything else leaves it as it is).
Pixels Orient(const Pixels& p, int orientation) {
    if (orientation < 2 || orientation > 8)
        return p;
    const int w = p.Width, h = p.Height;
    const bool swap = orientation >= 5;
    Pixels out;
    out.Width = swap ? h : w;
    out.Height = swap ? w : h;
    out.Rgb.resize(p.Rgb.size());
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x, sy = y;
                break;
            case 3:
                sx = w - 1 - x, sy = h - 1 - y;
                break;
            case 4:
                sx = x, sy = h - 1 - y;
                break;
            case 5:
                sx = y, sy = x;
                break;
            case 6:
                sx = y, sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y, sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y, sy = x;
                break;
            }
            std::memcpy(&out.Rgb[(static_cast<std::size_t>(y) * out.Width + x) * 3],
                        &p.Rgb[(static_cast<std::size_t>(sy) * w + sx) * 3], 3);
        }
    return out;
}

// ---- libjpeg ----

struct JpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegFail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->Jump, 1);
}
void JpegQuiet(j_common_ptr) {}
void JpegQuietLevel(j_common_ptr, int) {}

void JpegErrorManager(JpegError& e) {
    jpeg_std_error(&e.Manager);
    e.Manager.error_exit = JpegFail;
    e.Manager.output_message = JpegQuiet;
    e.Manager.emit_message = JpegQuietLevel;
}

// A progressive JPEG of thousands of tiny scans takes minutes to decode: stop at kMaxJpegScans.
void JpegProgress(j_common_ptr c) {
    if (c->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans)
        JpegFail(c);
}

// What a JPEG's header tells: its size, and from its EXIF block its orientation and the JPEG
// thumbnail a camera put in it (IFD1).
struct JpegHeader {
    unsigned Width = 0;
    unsigned Height = 0;
    int Orientation = 1;
    std::vector<std::uint8_t> Thumbnail;
};

// Reads an EXIF block ("Exif\0\0" and a TIFF structure) into header.
void ReadExif(const std::uint8_t* data, std::size_t size, JpegHeader& header) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return;
    const std::uint8_t* t = data + 6;
    const std::size_t n = size - 6;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M'))
        return;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    // Calls entry(tag, type, offset of the entry's value) for each entry of the IFD at ifd;
    // returns the offset of the next IFD, or 0.
    auto walk = [&](std::size_t ifd, auto&& entry) -> std::size_t {
        if (ifd < 8 || ifd > n || n - ifd < 2)
            return 0;
        const std::size_t count = u16(ifd);
        if ((n - ifd - 2) / 12 < count)
            return 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t at = ifd + 2 + i * 12;
            entry(u16(at), u16(at + 2), at + 8);
        }
        std::size_t next = ifd + 2 + count * 12;
        return n - next >= 4 ? u32(next) : 0;
    };
    std::size_t ifd1 = walk(u32(4), [&](std::uint32_t tag, std::uint32_t type, std::size_t value) {
        if (tag == 0x0112 && type == 3) { // Orientation, SHORT
            std::uint32_t v = u16(value);
            header.Orientation = v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
    });
    std::uint32_t at = 0, length = 0;
    walk(ifd1, [&](std::uint32_t tag, std::uint32_t type, std::size_t value) {
        if (tag == 0x0201 && type == 4) // JPEGInterchangeFormat, LONG
            at = u32(value);
        if (tag == 0x0202 && type == 4) // JPEGInterchangeFormatLength
            length = u32(value);
    });
    if (at > 0 && length >= 4 && at <= n && n - at >= length)
        header.Thumbnail.assign(t + at, t + at + length);
}

// False when data is no JPEG.
bool ReadJpegHeader(const std::uint8_t* data, std::size_t size, JpegHeader& header) {
    jpeg_decompress_struct info{};
    JpegError error{};
    JpegErrorManager(error);
    info.err = &error.Manager;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (ok) {
        header.Width = info.image_width;
        header.Height = info.image_height;
        for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
            if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
                std::memcmp(m->data, "Exif\0\0", 6) == 0) {
                ReadExif(m->data, m->data_length, header);
                break;
            }
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

// Whether a camera's thumbnail can stand for the picture: as large as the thumbnail to make and
// of the same shape (one with black bars above and below is not).
bool Suits(const JpegHeader& thumbnail, const JpegHeader& picture) {
    const std::uint64_t tw = thumbnail.Width, th = thumbnail.Height;
    const std::uint64_t pw = picture.Width, ph = picture.Height;
    if (tw == 0 || th == 0 || pw == 0 || ph == 0)
        return false;
    const std::uint64_t need = std::min<std::uint64_t>(kThumbnailSide, std::max(pw, ph));
    if (std::max(tw, th) < need)
        return false;
    const std::uint64_t a = tw * ph, b = th * pw;
    return (a > b ? a - b : b - a) * 100 <= std::max(a, b);
}

// Decodes a JPEG into scaler; row is the caller's buffer. False when the picture cannot be
// decoded or is refused.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, BoxScaler& scaler,
                std::vector<std::uint8_t>& row) {
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    JpegErrorManager(error);
    info.err = &error.Manager;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegMemory;
    progress.progress_monitor = JpegProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !Acceptable(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    unsigned longest = std::max(info.image_width, info.image_height);
    unsigned num = 1;
    while (num < 8 && (longest * num + 7) / 8 < static_cast<unsigned>(kThumbnailSide))
        ++num;
    info.scale_num = num;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    const int components = info.output_components;
    if (width <= 0 || height <= 0 || components != (cmyk ? 4 : 3)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    scaler.Reset(width, height, height);
    row.resize(static_cast<std::size_t>(width) * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        if (cmyk) { // Adobe's inverted CMYK, as Photoshop writes it
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* s = &row[static_cast<std::size_t>(x) * 4];
                unsigned k = s[3];
                std::uint8_t* d = &row[static_cast<std::size_t>(x) * 3];
                std::uint8_t c = s[0], m = s[1], y = s[2];
                d[0] = static_cast<std::uint8_t>(c * k / 255);
                d[1] = static_cast<std::uint8_t>(m * k / 255);
                d[2] = static_cast<std::uint8_t>(y * k / 255);
            }
        }
        scaler.AddRow(row.data());
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return scaler.Rows() > 0;
}

// out: the caller's; on failure it may hold a part.
bool EncodeJpeg(const Pixels& p, std::string& out) {
    jpeg_compress_struct info{};
    JpegError error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    JpegErrorManager(error);
    info.err = &error.Manager;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(p.Width);
    info.image_height = static_cast<JDIMENSION>(p.Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(
            &p.Rgb[static_cast<std::size_t>(info.next_scanline) * p.Width * 3])};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

// ---- libpng ----

struct PngSource {
    int Fd;
    std::uint64_t At;
};

void PngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    std::size_t done = 0;
    while (done < length) {
        if (s->At >= kMaxFileBytes)
            png_error(png, "too long");
        ssize_t n = ::pread(s->Fd, data + done, length - done, static_cast<off_t>(s->At));
        if (n <= 0)
            png_error(png, "cut short");
        done += static_cast<std::size_t>(n);
        s->At += static_cast<std::uint64_t>(n);
    }
}

void PngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarn(png_structp, png_const_charp) {}

bool DecodePng(int fd, BoxScaler& scaler, std::vector<std::uint8_t>& row,
               std::vector<std::uint8_t>& rgb) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{fd, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, PngRead);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // Text, colour profiles and the like are not needed, and compressed ones are unpacked as they
    // are read: a few hundred bytes of zTXt chunks took seconds. They are skipped unread.
    static constexpr png_byte skipped[] =
        "zTXt\0iTXt\0tEXt\0iCCP\0sPLT\0eXIf\0tIME\0pCAL\0sCAL\0hIST";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0); // unknown chunks
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, sizeof skipped / 5);
    png_set_chunk_cache_max(png, 64);
    png_set_chunk_malloc_max(png, 1 << 20);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!Acceptable(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png); // palette -> RGB, gray < 8 bits -> 8 bits, tRNS -> alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER); // RGBA, alpha opaque where there was none
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const bool interlaced = passes > 1;
    const int rows = static_cast<int>(interlaced ? height / 2 : height);
    if (rows < 1) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    scaler.Reset(static_cast<int>(width), static_cast<int>(height), rows);
    row.resize(static_cast<std::size_t>(width) * 4);
    rgb.resize(static_cast<std::size_t>(width) * 3);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            if (pass != passes - 1 || (interlaced && (y & 1) == 0))
                continue;
            for (png_uint_32 x = 0; x < width; ++x) {
                const std::uint8_t* s = &row[static_cast<std::size_t>(x) * 4];
                unsigned a = s[3];
                for (int c = 0; c < 3; ++c)
                    rgb[static_cast<std::size_t>(x) * 3 + c] =
                        static_cast<std::uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
            }
            scaler.AddRow(rgb.data());
        }
    png_destroy_read_struct(&png, &info, nullptr);
    return scaler.Rows() > 0;
}

// ---- files ----

// Reads the first bytes of the file, at most limit (and kMaxFileBytes); false when it has none.
// whole: set when that is the whole file.
bool ReadStart(int fd, std::uint64_t limit, std::vector<std::uint8_t>& out, bool& whole) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return false;
    auto size = std::min({static_cast<std::uint64_t>(st.st_size), limit, kMaxFileBytes});
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    whole = done == static_cast<std::uint64_t>(st.st_size) || done == kMaxFileBytes;
    return done > 0;
}

// The largest JPEG preview Exiv2 finds in the file, within kMaxPreviewBytes, and the picture's
// orientation.
bool EmbeddedPreview(int fd, std::vector<std::uint8_t>& out, int& orientation) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image = Exiv2::ImageFactory::open(ProcFdPath(fd), false);
    if (!image.get())
        return false;
    image->readMetadata();
    Exiv2::PreviewManager previews(*image);
    Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    const Exiv2::PreviewProperties* best = nullptr;
    for (const Exiv2::PreviewProperties& p : list)
        if (p.mimeType_ == "image/jpeg" && p.size_ > 0 && p.size_ <= kMaxPreviewBytes &&
            (!best || p.size_ > best->size_))
            best = &p;
    if (!best)
        return false;
    Exiv2::PreviewImage preview = previews.getPreviewImage(*best);
    out.assign(preview.pData(), preview.pData() + preview.size());
    orientation = 1;
    const Exiv2::ExifData& exif = image->exifData();
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it != exif.end() && it->count() > 0) {
        long v = it->toLong();
        if (v >= 1 && v <= 8)
            orientation = static_cast<int>(v);
    }
    return !out.empty();
}

std::string Thumbnail(int fd) {
    std::uint8_t head[8] = {};
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 8)
        return {};
    BoxScaler scaler;
    std::vector<std::uint8_t> row, bytes;
    int orientation = 1;
    bool decoded;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        // A camera's own thumbnail, when it suits, spares decoding millions of pixels.
        JpegHeader picture, thumbnail;
        decoded = false;
        // The header and the EXIF block are at the start; the rest is read when it is needed.
        bool whole = false;
        auto all = [&] { return whole || (ReadStart(fd, kMaxFileBytes, bytes, whole) && whole); };
        if (ReadStart(fd, kJpegStartBytes, bytes, whole) &&
            (ReadJpegHeader(bytes.data(), bytes.size(), picture) ||
             (!whole && all() && ReadJpegHeader(bytes.data(), bytes.size(), picture)))) {
            orientation = picture.Orientation;
            if (!picture.Thumbnail.empty() &&
                ReadJpegHeader(picture.Thumbnail.data(), picture.Thumbnail.size(), thumbnail) &&
                Suits(thumbnail, picture))
                decoded =
                    DecodeJpeg(picture.Thumbnail.data(), picture.Thumbnail.size(), scaler, row);
            if (!decoded && all())
                decoded = DecodeJpeg(bytes.data(), bytes.size(), scaler, row);
        }
    } else if (std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) {
        std::vector<std::uint8_t> rgb;
        decoded = DecodePng(fd, scaler, row, rgb);
    } else {
        decoded = EmbeddedPreview(fd, bytes, orientation) &&
                  DecodeJpeg(bytes.data(), bytes.size(), scaler, row);
    }
    if (!decoded)
        return {};
    std::string out;
    if (!EncodeJpeg(Orient(scaler.Finish(), orientation), out))
        return {};
    return out;
}

} // namespace

std::string MakeThumbnail(int fd, std::string_view name) {
    (void)name; // the kind is told by the bytes
    try {
        return Thumbnail(fd);
    } catch (...) {
        return {};
    }
}

} // namespace tavrel
