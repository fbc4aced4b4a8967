// The file-details readers on real files made at test time with ffmpeg, ImageMagick and exiftool,
// and on damaged ones.

#include "probe/DetailsText.h"
#include "probe/FileDetails.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {
namespace {

using test::ReadFile;
using test::Run;
using test::TempDir;
using test::WriteFile;

// Looks for an executable only in three fixed folders, not on PATH, and returns "" when none of
// them has it.
std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (::access((dir + name).c_str(), X_OK) == 0)
            return dir + name;
    return {};
}

// A folder that stays.
class Folder {
public:
    // The path is joined by plain concatenation, so it must end with a separator; Media's does end
    // with "/".
    explicit Folder(std::string path)
        : path_(std::move(path)) {}
    std::string operator/(std::string_view name) const { return path_ + std::string(name); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The files, made once for all the test processes (ctest runs each test in one of its own) in
// the build folder, under a lock; a file whose tool is missing is not made. The folder's number
// goes up whenever a recipe changes.
class Media {
public:
    // The folder lives in the build tree and outlives the run, so later processes reuse its files.
    Media()
        : dir_(std::string(TAVREL_BUILD_DIR) + "/probe-test-media-1/") {
        ::mkdir(dir_.Path().c_str(), 0755);
        // flock on the lock file serialises the processes: one makes the files while the others
        // wait and then find ".made".
        int lock = ::open((dir_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ::flock(lock, LOCK_EX);
        // ".made" is written only when all three tools exist, so with any tool missing, each later
        // process makes the files again.
        if (::access((dir_ / ".made").c_str(), F_OK) != 0) {
            ffmpeg_ = Tool("ffmpeg");
            convert_ = Tool("convert");
            exiftool_ = Tool("exiftool");
            MakeSounds();
            MakeVideos();
            MakePictures();
            if (!ffmpeg_.empty() && !convert_.empty() && !exiftool_.empty())
                WriteFile(dir_ / ".made", "");
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
    }

    // The path of a made file, or "" when it could not be made.
    std::string Path(const std::string& name) const {
        // Checks R_OK rather than mere existence, and returns "" so each case can skip. A file
        // removed by Exif also comes out as "".
        return ::access((dir_ / name).c_str(), R_OK) == 0 ? dir_ / name : "";
    }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    void Ffmpeg(std::vector<std::string> args, const std::string& out) {
        if (ffmpeg_.empty())
            return;
        // Runs quietly, without reading stdin, and with -y to overwrite a file left by an earlier
        // run; the output path goes last.
        args.insert(args.begin(), {ffmpeg_, "-v", "error", "-nostdin", "-y"});
        args.push_back(dir_ / out);
        Run(args);
    }
    void Convert(std::vector<std::string> args, const std::string& out) {
        if (convert_.empty())
            return;
        args.insert(args.begin(), convert_);
        args.push_back(dir_ / out);
        Run(args);
    }
    // Sets tags; without exiftool the file is removed, so that its cases skip.
    void Exif(const std::string& name, std::vector<std::string> tags) {
        // Removing the file when exiftool is missing means no case runs against an untagged copy.
        if (exiftool_.empty()) {
            std::remove((dir_ / name).c_str());
            return;
        }
        // -q twice silences exiftool, and -overwrite_original leaves no backup copy beside the
        // file.
        tags.insert(tags.begin(), {exiftool_, "-q", "-q", "-overwrite_original"});
        tags.push_back(dir_ / name);
        Run(tags);
    }

    // Every sound is a 3-second 440 Hz sine, which is why each line shows 0:03.
    void MakeSounds() {
        const std::vector<std::string> sine = {"-f", "lavfi", "-i",
                                               "sine=frequency=440:duration=3"};
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = sine;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        // The title holds a tab and a newline, and the expected lines show each of them as a
        // single space.
        const std::vector<std::string> full = {"-metadata", "artist=\xC3\x84rtist",
                                               "-metadata", "title=T\xC3\xAFtle\twith\nbreaks",
                                               "-metadata", "album=Album",
                                               "-metadata", "date=2021",
                                               "-metadata", "track=7"};
        auto tagged = [&](std::vector<std::string> codec) {
            std::vector<std::string> args = with(full);
            args.insert(args.end(), codec.begin(), codec.end());
            return args;
        };
        // Without a Xing header the bit rate is the frames' own.
        Ffmpeg(tagged({"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0"}), "full.mp3");
        Ffmpeg(with({"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0"}), "untagged.mp3");
        // This FLAC has no artist, so its line starts with the title.
        Ffmpeg(with({"-metadata", "title=Solo", "-metadata", "date=1999"}), "solo.flac");
        Ffmpeg(with({"-metadata", "artist=Band", "-metadata", "album=Album", "-metadata", "track=2",
                     "-c:a", "libvorbis"}),
               "band.ogg");
        Ffmpeg(tagged({"-c:a", "libopus"}), "full.opus");
        Ffmpeg(tagged({"-c:a", "aac"}), "full.m4a");
        // The expected 706 kbit/s fits 16-bit samples at 44100 per second on one channel: 705.6
        // kbit/s, rounded.
        Ffmpeg(tagged({"-c:a", "pcm_s16le"}), "full.wav");
        Ffmpeg(tagged({"-c:a", "wmav2", "-b:a", "128k"}), "full.wma");
    }

    // The pictures are 320×240 at 10 frames per second for 2 seconds, and -shortest ends each clip
    // with its shorter stream.
    void MakeVideos() {
        const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                                  "testsrc=size=320x240:duration=2:rate=10"};
        const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=duration=2"};
        auto both = [&](std::vector<std::string> codecs) {
            std::vector<std::string> args = picture;
            args.insert(args.end(), sound.begin(), sound.end());
            args.insert(args.end(), codecs.begin(), codecs.end());
            args.push_back("-shortest");
            return args;
        };
        Ffmpeg(both({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}), "clip.mp4");
        // alone.mkv has no sound stream, so its line names only the video codec.
        std::vector<std::string> alone = picture;
        alone.insert(alone.end(), {"-c:v", "libx264", "-preset", "ultrafast"});
        Ffmpeg(alone, "alone.mkv");
        Ffmpeg(both({"-c:v", "mpeg4", "-c:a", "libmp3lame"}), "clip.avi");
    }

    // Each picture's size and tags set up a case below. Exif runs after Convert because it edits
    // the file that Convert made.
    void MakePictures() {
        Convert({"-size", "640x480", "gradient:red-blue"}, "canon.jpg");
        // A longitude with ref W shows as negative in the line, so 2.2945 becomes -2.29450.
        Exif("canon.jpg", {"-DateTimeOriginal=2019:05:06 07:08:09", "-Make=Canon",
                           "-Model=Canon EOS 300D", "-GPSLatitude=48.8584", "-GPSLatitudeRef=N",
                           "-GPSLongitude=2.2945", "-GPSLongitudeRef=W"});
        Convert({"-size", "320x200", "xc:gray"}, "nikon.jpg");
        // This picture has no DateTimeOriginal, only ModifyDate.
        Exif("nikon.jpg", {"-ModifyDate=2001:02:03 04:05:06", "-Make=NIKON CORPORATION",
                           "-Model=NIKON D70", "-GPSLatitude=33.8568", "-GPSLatitudeRef=S",
                           "-GPSLongitude=151.2153", "-GPSLongitudeRef=E"});
        Convert({"-size", "64x48", "xc:white"}, "odd.jpg");
        Exif("odd.jpg", {"-DateTimeOriginal=0000:00:00 00:00:00", "-CreateDate=2010:10:10 10:10:10",
                         "-Model=Pixel 7", "-GPSLatitude=10", "-GPSLatitudeRef=N"});
        Convert({"-size", "64x48", "xc:white"}, "plain.jpg");
        Convert({"-size", "300x200", "xc:green"}, "camera.png");
        Exif("camera.png", {"-DateTimeOriginal=2019:05:06 07:08:09", "-Make=Canon"});
        Convert({"-size", "600x400", "gradient:red-blue"}, "nikon.tif");
        Exif("nikon.tif", {"-Make=NIKON CORPORATION", "-Model=NIKON D70"});

        Convert({"-size", "3000x2000", "gradient:red-blue"}, "big.jpg");
        Convert({"-size", "300x900", "gradient:red-blue"}, "tall.jpg");
        Convert({"-size", "100x50", "xc:red"}, "small.jpg");
        Convert({"-size", "640x480", "gradient:red-blue"}, "turned.jpg");
        // The "#" makes exiftool take 6 as the raw number.
        Exif("turned.jpg", {"-Orientation#=6"});
        // Camera thumbnails: a green one of the picture's shape stands for it, a green one of
        // another shape (black bars) does not.
        Convert({"-size", "160x120", "xc:green"}, "green-4x3.jpg");
        Convert({"-size", "160x90", "xc:green"}, "green-16x9.jpg");
        Convert({"-size", "640x480", "gradient:red-blue"}, "camera-thumbnail.jpg");
        // "<=" makes exiftool read the tag's value from the named file.
        Exif("camera-thumbnail.jpg", {"-ThumbnailImage<=" + (dir_ / "green-4x3.jpg")});
        Convert({"-size", "640x480", "gradient:red-blue"}, "other-shape.jpg");
        Exif("other-shape.jpg", {"-ThumbnailImage<=" + (dir_ / "green-16x9.jpg")});
        // The CMYK, progressive, interlaced, alpha, 16-bit gray and palette files each give the
        // thumbnail path a different kind of decoding.
        Convert({"-size", "640x480", "gradient:red-blue", "-colorspace", "CMYK"}, "cmyk.jpg");
        Convert({"-size", "640x480", "gradient:red-blue", "-interlace", "JPEG"}, "progressive.jpg");
        Convert({"-size", "500x300", "gradient:yellow-blue", "-interlace", "PNG"},
                "interlaced.png");
        // xc:none gives a transparent background around the red circle.
        Convert({"-size", "400x100", "xc:none", "-fill", "red", "-draw", "circle 200,50 200,10"},
                "alpha.png");
        Convert({"-size", "300x300", "gradient:", "-depth", "16"}, "gray16.png");
        Convert({"-size", "200x120", "gradient:red-green", "-type", "Palette"}, "palette.png");
    }

    Folder dir_;
    std::string ffmpeg_, convert_, exiftool_;
};

// Keeps one Media per process, built on the first call; initialisation of the local static runs
// once, even with threads.
const Media& Files() {
    static const Media media;
    return media;
}

// Opens the file and reads its details under a name given apart from the path, since the name
// alone decides the kind. Passing thumbnail false skips making a thumbnail.
FileDetails DetailsOf(const std::string& path, std::string_view name, bool thumbnail = true) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    FileDetails d = ReadFileDetails(fd, name, thumbnail);
    ::close(fd);
    return d;
}

// ---- the lines ----

struct LineCase {
    const char* File;
    const char* Line; // "N" after "· " stands for any bitrate (variable-rate encoders)
};

// Compares the details line exactly. When the expected line ends in "N kbit/s", it compares only
// the part before that and requires nothing but digits between that part and " kbit/s".
void ExpectLine(const LineCase& c) {
    std::string path = Files().Path(c.File);
    if (path.empty())
        GTEST_SKIP() << c.File << ": a tool to make it is missing";
    std::string line = DetailsOf(path, c.File, false).Line;
    std::string expected = c.Line;
    static constexpr std::string_view anyRate = "N kbit/s";
    // The size check keeps an expected line that is just "N kbit/s" an exact compare.
    if (expected.size() > anyRate.size() && expected.ends_with(anyRate)) {
        std::string head = expected.substr(0, expected.size() - anyRate.size());
        ASSERT_TRUE(line.starts_with(head) && line.ends_with(" kbit/s")) << c.File << ": " << line;
        // 7 is the length of " kbit/s". For "0:03 · 128 kbit/s" against the head "0:03 · ", the
        // rate is "128".
        std::string rate = line.substr(head.size(), line.size() - head.size() - 7);
        EXPECT_TRUE(!rate.empty() && std::all_of(rate.begin(), rate.end(), ::isdigit))
            << c.File << ": " << line;
    } else {
        EXPECT_EQ(line, expected) << c.File;
    }
}

class AudioLine : public ::testing::TestWithParam<LineCase> {};
TEST_P(AudioLine, IsExact) {
    ExpectLine(GetParam());
}
// Missing tags drop their fields from the line; untagged.mp3 keeps only its time and rate.
INSTANTIATE_TEST_SUITE_P(
    Files, AudioLine,
    ::testing::Values(
        LineCase{"full.mp3", "\xC3\x84rtist \xE2\x80\x93 T\xC3\xAFtle with breaks \xC2\xB7 Album "
                             "(2021) \xC2\xB7 track 7 \xC2\xB7 0:03 \xC2\xB7 64 kbit/s"},
        LineCase{"untagged.mp3", "0:03 \xC2\xB7 64 kbit/s"},
        LineCase{"solo.flac", "Solo \xC2\xB7 (1999) \xC2\xB7 0:03 \xC2\xB7 N kbit/s"},
        LineCase{"band.ogg",
                 "Band \xC2\xB7 Album \xC2\xB7 track 2 \xC2\xB7 0:03 \xC2\xB7 N kbit/s"},
        LineCase{"full.opus", "\xC3\x84rtist \xE2\x80\x93 T\xC3\xAFtle with breaks \xC2\xB7 Album "
                              "(2021) \xC2\xB7 track 7 \xC2\xB7 0:03 \xC2\xB7 N kbit/s"},
        LineCase{"full.m4a", "\xC3\x84rtist \xE2\x80\x93 T\xC3\xAFtle with breaks \xC2\xB7 Album "
                             "(2021) \xC2\xB7 track 7 \xC2\xB7 0:03 \xC2\xB7 N kbit/s"},
        LineCase{"full.wav", "\xC3\x84rtist \xE2\x80\x93 T\xC3\xAFtle with breaks \xC2\xB7 Album "
                             "(2021) \xC2\xB7 track 7 \xC2\xB7 0:03 \xC2\xB7 706 kbit/s"},
        // ffmpeg writes no year into WMA.
        LineCase{"full.wma", "\xC3\x84rtist \xE2\x80\x93 T\xC3\xAFtle with breaks \xC2\xB7 Album "
                             "\xC2\xB7 track 7 \xC2\xB7 0:03 \xC2\xB7 128 kbit/s"}));

class VideoLine : public ::testing::TestWithParam<LineCase> {};
TEST_P(VideoLine, IsExact) {
    ExpectLine(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Files, VideoLine,
                         ::testing::Values(LineCase{"clip.mp4", "0:02 \xC2\xB7 320\xC3\x97"
                                                                "240 \xC2\xB7 AVC / AAC"},
                                           LineCase{"alone.mkv", "0:02 \xC2\xB7 320\xC3\x97"
                                                                 "240 \xC2\xB7 AVC"},
                                           LineCase{"clip.avi",
                                                    "0:02 \xC2\xB7 320\xC3\x97"
                                                    "240 \xC2\xB7 MPEG-4 Visual / MPEG Audio"}));

class PictureLine : public ::testing::TestWithParam<LineCase> {};
TEST_P(PictureLine, IsExact) {
    ExpectLine(GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Files, PictureLine,
    ::testing::Values(
        LineCase{"canon.jpg",
                 "taken 2019-05-06 07:08:09 \xC2\xB7 Canon EOS 300D \xC2\xB7 640\xC3\x97"
                 "480 \xC2\xB7 GPS 48.85840, -2.29450"},
        // The time of the last change when there is no other; the model alone when it names
        // the maker.
        LineCase{"nikon.jpg", "taken 2001-02-03 04:05:06 \xC2\xB7 NIKON D70 \xC2\xB7 320\xC3\x97"
                              "200 \xC2\xB7 GPS -33.85680, 151.21530"},
        // A zero DateTimeOriginal passed over; a latitude without a longitude is no position.
        LineCase{"odd.jpg", "taken 2010-10-10 10:10:10 \xC2\xB7 Pixel 7 \xC2\xB7 64\xC3\x97"
                            "48"},
        LineCase{"plain.jpg", "64\xC3\x97"
                              "48"},
        LineCase{"camera.png", "taken 2019-05-06 07:08:09 \xC2\xB7 Canon \xC2\xB7 300\xC3\x97"
                               "200"},
        LineCase{"nikon.tif", "NIKON D70 \xC2\xB7 600\xC3\x97"
                              "400"}));

// The bytes are a JPEG but the name ends in .txt, so nothing is read: the kind comes from the
// name.
TEST(FileDetails, OtherNamesHaveNoDetails) {
    std::string path = Files().Path("canon.jpg");
    if (path.empty())
        GTEST_SKIP() << "ImageMagick is missing";
    FileDetails d = DetailsOf(path, "canon.txt");
    EXPECT_EQ(d.Line, "");
    EXPECT_EQ(d.Thumbnail, "");
}

// A member of a disc image comes as a memfd; the name alone tells its kind.
TEST(FileDetails, ReadsAMemfdByItsName) {
    std::string path = Files().Path("canon.jpg");
    if (path.empty())
        GTEST_SKIP() << "ImageMagick is missing";
    std::string bytes = ReadFile(path);
    // A memfd holds the member's bytes. The name passed carries a folder and an upper-case
    // extension, and the line must match the line for the file on disk.
    int fd = ::memfd_create("member", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    FileDetails d = ReadFileDetails(fd, "DCIM/IMG_0001.JPG", true);
    ::close(fd);
    EXPECT_EQ(d.Line, DetailsOf(path, "canon.jpg").Line);
    EXPECT_FALSE(d.Thumbnail.empty());
}

// ---- thumbnails ----

struct Decoded {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgb;
    // Pixels are row-major, three bytes each; x and y are not checked against Width and Height.
    const unsigned char* At(int x, int y) const {
        return &Rgb[(static_cast<std::size_t>(y) * Width + x) * 3];
    }
};

// Manager comes first so that the err pointer libjpeg hands back can be cast to the whole struct
// to reach Jump.
struct TestJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// Decodes a thumbnail with libjpeg; Width 0 when it is no JPEG.
void Decode(const std::string& jpeg, Decoded& out) {
    jpeg_decompress_struct info{};
    TestJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    // libjpeg's default error_exit ends the process, while this one jumps back into Decode. A
    // lambda without captures converts to the plain function pointer that libjpeg expects.
    error.Manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<TestJpegError*>(c->err)->Jump, 1);
    };
    // Warnings are not printed.
    error.Manager.output_message = [](j_common_ptr) {};
    // Any later error lands here: the struct is freed and Width 0 marks that there is no picture.
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        out.Width = 0;
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Asks for three components per pixel, the layout that Rgb and At expect.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.Width = static_cast<int>(info.output_width);
    out.Height = static_cast<int>(info.output_height);
    out.Rgb.resize(static_cast<std::size_t>(out.Width) * out.Height * 3);
    // Reads one scanline at a time, each into its own row of Rgb.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out.Rgb[static_cast<std::size_t>(info.output_scanline) * out.Width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// A TIFF (like a camera raw) whose only picture is a JPEG preview in IFD1, turned by
// Orientation 8 (the picture's right side is its top).
std::string TiffWithPreview(const std::string& jpeg) {
    test::Bytes b;
    // ifd0 at 8 holds 3 entries, 2 + 36 + 4 = 42 bytes, so ifd1 is at 50. ifd1 holds 2 entries, 2
    // + 24 + 4 = 30 bytes, so the JPEG starts at 80.
    const std::uint32_t ifd0 = 8, ifd1 = ifd0 + 2 + 3 * 12 + 4, data = ifd1 + 2 + 2 * 12 + 4;
    // "II" marks little-endian byte order, followed by 42 and the first IFD's offset.
    b.Raw(std::string_view("II*\0", 4)).U32(ifd0);
    b.U16(3);
    // Each entry holds the tag, type 3 (SHORT), count 1, and then the value padded to four bytes.
    b.U16(0x100).U16(3).U32(1).U16(600).U16(0); // ImageWidth
    b.U16(0x101).U16(3).U32(1).U16(400).U16(0); // ImageLength
    b.U16(0x112).U16(3).U32(1).U16(8).U16(0);   // Orientation
    b.U32(ifd1);
    b.U16(2);
    // The type 4 (LONG) entries give the preview's offset and length.
    b.U16(0x201).U16(4).U32(1).U32(data); // JPEGInterchangeFormat
    b.U16(0x202).U16(4).U32(1).U32(static_cast<std::uint32_t>(jpeg.size()));
    // A next-IFD offset of 0 ends the chain.
    b.U32(0);
    return b.str() + jpeg;
}

struct ThumbnailCase {
    const char* File;
    int Width;
    int Height;
};

class Thumbnail : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(Thumbnail, KeepsTheAspectWithinTheSide) {
    const ThumbnailCase& c = GetParam();
    std::string path = Files().Path(c.File);
    if (path.empty())
        GTEST_SKIP() << c.File << ": a tool to make it is missing";
    FileDetails d = DetailsOf(path, c.File);
    Decoded picture;
    Decode(d.Thumbnail, picture);
    EXPECT_EQ(picture.Width, c.Width) << c.File;
    EXPECT_EQ(picture.Height, c.Height) << c.File;
    EXPECT_LE(std::max(picture.Width, picture.Height), kThumbnailSide);
}

// The cases take the side as 160 and round. 3000×2000 gives 160×106.67, so 107, and 300×900 gives
// 53×160. 100×50 is smaller and stays as it is, Orientation 6 turns 640×480 into 120×160, and
// 300×300 gives 160×160.
INSTANTIATE_TEST_SUITE_P(
    Files, Thumbnail,
    ::testing::Values(ThumbnailCase{"canon.jpg", 160, 120}, ThumbnailCase{"big.jpg", 160, 107},
                      ThumbnailCase{"tall.jpg", 53, 160}, ThumbnailCase{"small.jpg", 100, 50},
                      ThumbnailCase{"turned.jpg", 120, 160}, ThumbnailCase{"cmyk.jpg", 160, 120},
                      ThumbnailCase{"progressive.jpg", 160, 120},
                      ThumbnailCase{"interlaced.png", 160, 96}, ThumbnailCase{"alpha.png", 160, 40},
                      ThumbnailCase{"gray16.png", 160, 160}, ThumbnailCase{"palette.png", 160, 96},
                      ThumbnailCase{"camera.png", 160, 107}));

// p points at one pixel's R, G and B bytes.
bool Reddish(const unsigned char* p) {
    return p[0] > 150 && p[2] < 100;
}
bool Bluish(const unsigned char* p) {
    return p[2] > 150 && p[0] < 100;
}

// canon.jpg's gradient runs from red at the top to blue at the bottom. x 80 is the middle column,
// and y 2 and y 117 lie near the top and bottom of its 120 rows.
TEST(Thumbnail, ShowsThePictureUpright) {
    std::string plain = Files().Path("canon.jpg"), turned = Files().Path("turned.jpg");
    if (plain.empty() || turned.empty())
        GTEST_SKIP() << "ImageMagick or exiftool is missing";
    Decoded a, b;
    Decode(DetailsOf(plain, "canon.jpg").Thumbnail, a);
    ASSERT_EQ(a.Width, 160);
    EXPECT_TRUE(Reddish(a.At(80, 2)));  // red at the top
    EXPECT_TRUE(Bluish(a.At(80, 117))); // blue at the bottom
    // Orientation 6: the stored top is the picture's right side.
    Decode(DetailsOf(turned, "turned.jpg").Thumbnail, b);
    ASSERT_EQ(b.Width, 120);
    // Orientation 6 moves red to the right edge (x 117 of 120) and blue to the left.
    EXPECT_TRUE(Reddish(b.At(117, 80)));
    EXPECT_TRUE(Bluish(b.At(2, 80)));
}

TEST(Thumbnail, TakesACameraThumbnailOfThePicturesShape) {
    std::string same = Files().Path("camera-thumbnail.jpg"),
                other = Files().Path("other-shape.jpg");
    if (same.empty() || other.empty())
        GTEST_SKIP() << "ImageMagick or exiftool is missing";
    Decoded a, b;
    Decode(DetailsOf(same, "camera-thumbnail.jpg").Thumbnail, a);
    ASSERT_EQ(a.Width, 160);
    ASSERT_EQ(a.Height, 120);
    // Green at the centre means the camera's 160×120 thumbnail was taken as it is, since it
    // matches the 4:3 picture.
    EXPECT_TRUE(a.At(80, 60)[1] > 100 && a.At(80, 60)[0] < 50); // green: the camera's
    Decode(DetailsOf(other, "other-shape.jpg").Thumbnail, b);
    // The 16:9 thumbnail is passed over; the height of 120 and the red top come from scaling the
    // 640×480 picture.
    ASSERT_EQ(b.Height, 120);
    EXPECT_TRUE(Reddish(b.At(80, 2))); // the picture itself
}

TEST(Thumbnail, LaysTransparencyOverWhite) {
    std::string path = Files().Path("alpha.png");
    if (path.empty())
        GTEST_SKIP() << "ImageMagick is missing";
    Decoded p;
    Decode(DetailsOf(path, "alpha.png").Thumbnail, p);
    ASSERT_EQ(p.Width, 160);
    // The point (2,2) lies outside the circle, where the background is transparent, so it must
    // come out near white.
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(p.At(2, 2)[c], 245);
    // The circle at 200,50 in 400×100 scales by 0.4 to 80,20 in 160×40, so this point is inside
    // it.
    EXPECT_TRUE(Reddish(p.At(80, 20)));
}

// Camera raws and TIFFs: the JPEG preview embedded in the file, turned upright.
TEST(Thumbnail, UsesAnEmbeddedPreview) {
    std::string jpeg = Files().Path("canon.jpg");
    if (jpeg.empty())
        GTEST_SKIP() << "ImageMagick is missing";
    // The preview is the 640×480 picture, red at the top; orientation 8 turns it left.
    TempDir dir;
    WriteFile(dir / "raw.tif", TiffWithPreview(ReadFile(jpeg)));
    // The name raw.nef picks the raw reader for these TIFF bytes. The line gives the TIFF's
    // 600×400, not the preview's 640×480.
    FileDetails d = DetailsOf(dir / "raw.tif", "raw.nef");
    EXPECT_EQ(d.Line, "600\xC3\x97"
                      "400");
    Decoded p;
    Decode(d.Thumbnail, p);
    // The 640×480 preview scales to 160×120, and orientation 8 turns it to 120×160, putting red at
    // the left edge.
    ASSERT_EQ(p.Width, 120);
    ASSERT_EQ(p.Height, 160);
    EXPECT_TRUE(Reddish(p.At(2, 80)));
    EXPECT_TRUE(Bluish(p.At(117, 80)));
}

// ---- damaged files ----

void ExpectHarmless(const std::string& path, const std::string& name) {
    // Checks only that whatever comes out stays within bounds. The line must fit in
    // kMaxDetailsLine bytes and be unchanged by cleaning, and any thumbnail must be a decodable
    // JPEG within the side.
    FileDetails d = DetailsOf(path, name);
    EXPECT_LE(d.Line.size(), kMaxDetailsLine) << name;
    EXPECT_EQ(CleanDetailsText(d.Line), d.Line) << name << ": not clean UTF-8";
    if (!d.Thumbnail.empty()) {
        Decoded p;
        Decode(d.Thumbnail, p);
        EXPECT_GT(p.Width, 0) << name;
        EXPECT_LE(std::max(p.Width, p.Height), kThumbnailSide) << name;
    }
}

TEST(FileDetails, DamagedFilesGiveAtMostAPartialLine) {
    const char* files[] = {"full.mp3",  "solo.flac", "band.ogg",       "full.opus",
                           "full.m4a",  "full.wav",  "full.wma",       "clip.mp4",
                           "alone.mkv", "clip.avi",  "canon.jpg",      "camera.png",
                           "nikon.tif", "big.jpg",   "interlaced.png", "progressive.jpg"};
    TempDir dir;
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(30);
    int made = 0;
    for (const char* name : files) {
        std::string path = Files().Path(name);
        if (path.empty())
            continue;
        ++made;
        std::string bytes = ReadFile(path);
        // Each damaged copy keeps the original name, so the reader for that kind gets the damaged
        // bytes. The copies are the first half, the last two thirds, noise up to 64 KiB, and the
        // first 64 real bytes followed by noise.
        WriteFile(dir / (std::string("half-") + name), bytes.substr(0, bytes.size() / 2));
        ExpectHarmless(dir / (std::string("half-") + name), name);
        WriteFile(dir / (std::string("tail-") + name), bytes.substr(bytes.size() / 3));
        ExpectHarmless(dir / (std::string("tail-") + name), name);
        std::string noise(std::min<std::size_t>(bytes.size(), 64 << 10), '\0');
        for (char& c : noise)
            c = static_cast<char>(random());
        WriteFile(dir / (std::string("noise-") + name), noise);
        ExpectHarmless(dir / (std::string("noise-") + name), name);
        // The right first bytes, noise after them.
        std::string head = bytes.substr(0, 64) + noise;
        WriteFile(dir / (std::string("head-") + name), head);
        ExpectHarmless(dir / (std::string("head-") + name), name);
    }
    // The empty files check reading nothing at all, for three kinds.
    WriteFile(dir / "empty.mp3", "");
    ExpectHarmless(dir / "empty.mp3", "empty.mp3");
    WriteFile(dir / "empty.jpg", "");
    ExpectHarmless(dir / "empty.jpg", "empty.jpg");
    WriteFile(dir / "empty.mkv", "");
    ExpectHarmless(dir / "empty.mkv", "empty.mkv");
    // The skip comes after the empty files, so those are checked even without any tools.
    if (made == 0)
        GTEST_SKIP() << "ffmpeg and ImageMagick are missing";
}

// Computes a bitwise CRC-32 with the reflected polynomial 0xEDB88320, starting from all ones and
// complementing at the end; PNG chunks carry this check.
std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A picture whose header claims 60000 × 60000 pixels is not decoded.
TEST(Thumbnail, RefusesHugePictures) {
    std::string jpeg = Files().Path("canon.jpg"), png = Files().Path("camera.png");
    if (jpeg.empty() || png.empty())
        GTEST_SKIP() << "ImageMagick is missing";
    TempDir dir;
    std::string bytes = ReadFile(jpeg);
    // The first FF C0 marker is the baseline frame header: a 2-byte marker, a 2-byte length and 1
    // byte of precision, then height at +5 and width at +7, both big-endian.
    std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // 60000 is 234 × 256 + 96, so each field gets 234 and then 96.
    bytes[sof + 5] = bytes[sof + 7] = static_cast<char>(60000 >> 8);
    bytes[sof + 6] = bytes[sof + 8] = static_cast<char>(60000 & 0xFF);
    WriteFile(dir / "huge.jpg", bytes);
    EXPECT_EQ(DetailsOf(dir / "huge.jpg", "huge.jpg").Thumbnail, "");

    bytes = ReadFile(png);
    // After the 8-byte signature and the 4-byte length, IHDR's type sits at 12, the width at 16
    // and the height at 20, four big-endian bytes each.
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    for (std::size_t at : {16u, 20u}) {
        bytes[at] = 0, bytes[at + 1] = 0;
        bytes[at + 2] = static_cast<char>(60000 >> 8);
        bytes[at + 3] = static_cast<char>(60000 & 0xFF);
    }
    // The CRC covers the type and the 13 data bytes, 17 bytes from offset 12, and is stored
    // big-endian at 29, so the changed chunk still passes its check.
    std::uint32_t crc = Crc32(std::string_view(bytes).substr(12, 17));
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    WriteFile(dir / "huge.png", bytes);
    EXPECT_EQ(DetailsOf(dir / "huge.png", "huge.png").Thumbnail, "");
}

// ---- the text of a line ----

TEST(DetailsText, CleansTagTexts) {
    // From the cases: control characters become spaces, runs of spaces collapse to one, and both
    // ends are trimmed. Each byte that is not part of valid UTF-8 becomes one replacement
    // character, so a cut three-byte sequence gives two of them and an encoded surrogate gives
    // three.
    struct {
        std::string In, Out;
    } cases[] = {
        {"  two\t\twords \n", "two words"},
        {"a\x01\x7F"
         "b",
         "a b"},
        {"C1\xC2\x85here", "C1 here"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
        {"cut\xE2\x80", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanDetailsText(c.In), c.Out) << c.In;
}

// Under an hour the form is M:SS, and from 3600 on it is H:MM:SS; 36610 = 10 × 3600 + 10 × 60 +
// 10.
TEST(DetailsText, FormatsPlayTimes) {
    EXPECT_EQ(FormatDuration(0), "0:00");
    EXPECT_EQ(FormatDuration(61), "1:01");
    EXPECT_EQ(FormatDuration(3599), "59:59");
    EXPECT_EQ(FormatDuration(3600), "1:00:00");
    EXPECT_EQ(FormatDuration(36610), "10:10:10");
}

TEST(DetailsText, BoundsALineAtACharacter) {
    std::string line(kMaxDetailsLine - 2, 'a');
    line += "\xC3\xA9\xC3\xA9"; // é é, crossing the bound
    std::string bounded = BoundedDetailsLine(line);
    EXPECT_LE(bounded.size(), kMaxDetailsLine);
    // A bounded line ends with this three-byte mark, and the cleaning check shows that no
    // character was split.
    EXPECT_TRUE(bounded.ends_with("\xE2\x80\xA6"));
    EXPECT_EQ(CleanDetailsText(bounded), bounded);
    // A line within the bound comes back unchanged.
    EXPECT_EQ(BoundedDetailsLine("short"), "short");
}

} // namespace
} // namespace tavrel
