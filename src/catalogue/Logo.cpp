/*
 * Checks, decodes and encodes JPEG logo bytes with libjpeg and turns its failures into Error.
 * RunDecode serves both CheckJpeg (header only) and DecodeJpeg (full RGB pixels), while EncodeJpeg
 * compresses an RgbImage into a memory buffer. RunDecode and EncodeJpeg both install ErrorExit, so
 * a libjpeg failure longjmps back to their setjmp branch, which releases the library state and
 * then reports or throws the formatted message.
 */
#include "catalogue/Logo.h"

#include "platform/Error.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace tavrel {

namespace {

// libjpeg reports errors through error_exit, which must not return; jump back to the caller,
// which then raises the message as an Error.
struct ErrorManager {
    // Must stay the first member: libjpeg hands back cinfo->err as a jpeg_error_mgr pointer, and
    // ErrorExit casts it to ErrorManager, which works only while pub sits at offset zero.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The message is formatted into the manager before jumping, so the setjmp branch can copy it out
// afterwards.
void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Replaces the default output_message so libjpeg warnings are not printed to stderr.
void SilentOutput(j_common_ptr) {}

// Reads the header (and with decode, the pixels). Kept free of C++ objects with destructors
// between setjmp and longjmp.
bool RunDecode(std::string_view jpeg, bool decode, RgbImage* image, char* message) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentOutput;
    JSAMPROW row[1];
    // setjmp returns nonzero only when ErrorExit jumps back; the state is destroyed and the
    // message copied into the caller's buffer, which must hold JMSG_LENGTH_MAX bytes.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    // With decode false, a readable header is the whole check that CheckJpeg asks for.
    jpeg_read_header(&cinfo, TRUE);
    if (decode) {
        // Requesting JCS_RGB makes libjpeg emit three bytes per pixel, matching the Width * Height
        // * 3 buffer sized below.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        image->Width = static_cast<int>(cinfo.output_width);
        image->Height = static_cast<int>(cinfo.output_height);
        image->Pixels.resize(static_cast<std::size_t>(image->Width) * image->Height * 3);
        // Each row pointer targets that scanline's place in Pixels, so libjpeg decodes straight
        // into the image, top row first.
        while (cinfo.output_scanline < cinfo.output_height) {
            row[0] = image->Pixels.data() +
                     static_cast<std::size_t>(cinfo.output_scanline) * image->Width * 3;
            jpeg_read_scanlines(&cinfo, row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

void CheckJpeg(std::string_view jpeg) {
    char message[JMSG_LENGTH_MAX] = {};
    // Empty input is refused before libjpeg sees it and reported as no data.
    if (jpeg.empty() || !RunDecode(jpeg, false, nullptr, message))
        throw Error(std::string("The logo picture cannot be read: ") +
                    (jpeg.empty() ? "no data" : message));
}

RgbImage DecodeJpeg(std::string_view jpeg) {
    RgbImage image;
    char message[JMSG_LENGTH_MAX] = {};
    if (jpeg.empty() || !RunDecode(jpeg, true, &image, message))
        throw Error(std::string("The logo picture cannot be read: ") +
                    (jpeg.empty() ? "no data" : message));
    return image;
}

std::string EncodeJpeg(const RgbImage& image, int quality) {
    // The buffer must hold at least Width * Height * 3 bytes; any bytes beyond that are not read.
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() < static_cast<std::size_t>(image.Width) * image.Height * 3)
        throw Error("The picture cannot be stored: it has no pixels");
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentOutput;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    JSAMPROW row[1];
    // On failure the libjpeg state and any partly grown output buffer are released before
    // throwing.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw Error(std::string("The picture cannot be stored as JPEG: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates and grows buffer itself; it is released with free once copied into
    // out.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.Width);
    cinfo.image_height = static_cast<JDIMENSION>(image.Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The const_cast only satisfies the JSAMPROW type; compression reads the rows without
        // writing them.
        row[0] = const_cast<JSAMPLE*>(
            image.Pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * image.Width * 3);
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

} // namespace tavrel
