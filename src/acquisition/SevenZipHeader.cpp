/*
 * Checks a 7z archive's header before libarchive reads it, and says when the archive should not be
 * read. FindSevenZipStart locates the 32-byte start header, either at offset 0 or, in an
 * executable, inside libarchive's self-extracting window; its result is the start passed to
 * SevenZipHeaderRisk. That function follows the start header to the header, and for an encoded
 * header it unpacks the header through PackedHeader (copy, LZMA, LZMA2 or Deflate). Walk then
 * reads property records from a HeaderStream only as far as the count of entries, checking each
 * declared count against maxCount. Malformed bytes end the check with an empty string and leave
 * the archive to libarchive; a Risky throw ends it with its reason.
 */
#include "acquisition/SevenZipHeader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <lzma.h>
#include <memory>
#include <vector>
#include <zlib.h>

namespace tavrel {

namespace {

// The six bytes every start header begins with, compared whole with memcmp.
constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Bytes 8 to 11 hold the CRC32 of bytes 12 to 31. Bytes 12 to 19 hold the header's offset after
// the start header, and bytes 20 to 27 hold its size, both little-endian.
constexpr std::uint64_t kStartHeaderSize = 32;
// Where libarchive looks for the start header of a self-extracting archive.
constexpr std::uint64_t kSfxFrom = 0x27000, kSfxTo = 0x60000;

// Property identifiers of the header.
enum : unsigned {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    // An encoded header begins with a streams info that describes where the packed plain header
    // lies and how it is packed.
    kEncodedHeader = 0x17,
};

// Reads from the highest byte down, so the value is little-endian: {0x34, 0x12} with bytes 2 gives
// 0x1234.
std::uint64_t Le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// What a header may take before the count of its entries: a real one of a million entries takes
// some 30 MB.
constexpr std::uint64_t kMaxWalk = std::uint64_t{256} << 20;

// The parse stops here: the archive is left to libarchive, which refuses it the same way.
struct Malformed {};
// The parse stops here: the archive is not to be read, for this reason.
struct Risky {
    // SevenZipHeaderRisk returns this text unchanged.
    std::string Reason;
};

// The bytes of a header, counted down from its declared size as libarchive counts them.
class HeaderStream {
public:
    // size is the header's declared size, or its unpacked size for a packed header; reading past
    // it raises Malformed.
    explicit HeaderStream(std::uint64_t size)
        : remaining_(size) {}
    virtual ~HeaderStream() = default;
    HeaderStream(const HeaderStream&) = delete;
    HeaderStream& operator=(const HeaderStream&) = delete;

    std::uint64_t Remaining() const { return remaining_; }

    // out may be null, which skips the bytes. walked_ counts skipped bytes too, so kMaxWalk bounds
    // everything consumed and not just what is copied.
    void Read(unsigned char* out, std::size_t n) {
        if (remaining_ < n)
            throw Malformed{};
        remaining_ -= n;
        walked_ += n;
        if (walked_ > kMaxWalk)
            throw Risky{"its header runs past " + std::to_string(kMaxWalk >> 20) +
                        " MiB before its list of entries"};
        while (n > 0) {
            // The buffer is empty or used up, so it is refilled with up to kChunk bytes from
            // Produce; the first Read always comes here because at_ and the size both start at 0.
            if (at_ == buffer_.size()) {
                buffer_.resize(kChunk);
                buffer_.resize(Produce(buffer_.data(), kChunk));
                at_ = 0;
                // The source ended before the declared size was reached.
                if (buffer_.empty())
                    throw Malformed{};
            }
            const std::size_t take = std::min(n, buffer_.size() - at_);
            if (out) {
                std::memcpy(out, buffer_.data() + at_, take);
                out += take;
            }
            at_ += take;
            n -= take;
        }
    }
    unsigned Byte() {
        unsigned char b = 0;
        Read(&b, 1);
        return b;
    }
    // The declared size is checked first, so a huge n fails before any chunk is read. Each step is
    // at most kChunk bytes, which keeps the walk check running as the skip goes on.
    void Skip(std::uint64_t n) {
        if (remaining_ < n)
            throw Malformed{};
        while (n > 0) {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk));
            Read(nullptr, step);
            n -= step;
        }
    }
    // A 7z number: the leading one bits of its first byte count the bytes that follow.
    std::uint64_t Number() {
        const unsigned first = Byte();
        unsigned mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0)
                return value + (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
            value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

protected:
    // Fills up to n bytes; 0 at the end of the data.
    virtual std::size_t Produce(unsigned char* out, std::size_t n) = 0;

private:
    // Bytes pulled from Produce at a time, and the largest step of Skip.
    static constexpr std::size_t kChunk = 1 << 16;
    std::uint64_t remaining_;
    // The total consumed since construction; it is never reduced.
    std::uint64_t walked_ = 0;
    std::vector<unsigned char> buffer_;
    std::size_t at_ = 0;
};

// Feeds the header's bytes straight from the archive at its offset. The read function is held by
// reference and must outlive the stream.
class PlainHeader : public HeaderStream {
public:
    PlainHeader(const ArchiveReadAt& read, std::uint64_t at, std::uint64_t size)
        : HeaderStream(size)
        , read_(read)
        , at_(at) {}

protected:
    // A short read simply advances less, and 0 tells HeaderStream that the data ended.
    std::size_t Produce(unsigned char* out, std::size_t n) override {
        const std::size_t got = read_(at_, out, n);
        at_ += got;
        return got;
    }

private:
    const ArchiveReadAt& read_;
    std::uint64_t at_;
};

// The packed bytes of one stream, as a decoder pulls them.
class PackedInput {
public:
    // Gives out up to size bytes from offset at, in pieces of at most 64 KiB.
    PackedInput(const ArchiveReadAt& read, std::uint64_t at, std::uint64_t size)
        : read_(read)
        , at_(at)
        , left_(size) {}
    // The next piece (empty at the end).
    std::pair<const unsigned char*, std::size_t> Next() {
        // A short read sets left_ to 0, so the next call returns an empty piece and ends the
        // input. The returned pointer is valid only until the next call, because the buffer is
        // reused.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
        const std::size_t got = n ? read_(at_, buffer_.data(), n) : 0;
        at_ += got;
        left_ -= got;
        if (got < n)
            left_ = 0;
        return {buffer_.data(), got};
    }

private:
    const ArchiveReadAt& read_;
    std::uint64_t at_, left_;
    std::array<unsigned char, 1 << 16> buffer_{};
};

// A header packed into one folder of one coder.
class PackedHeader : public HeaderStream {
public:
    // Copy passes the packed bytes through; Deflate is raw deflate with no zlib wrapper.
    enum class Method { Copy, Lzma, Lzma2, Deflate };

    // The remaining input and output limits belong to HeaderStream, so a decoder that produces
    // more than unpackedSize is still cut off there.
    PackedHeader(const ArchiveReadAt& read, std::uint64_t at, std::uint64_t packedSize,
                 std::uint64_t unpackedSize, Method method, const std::vector<unsigned char>& props)
        : HeaderStream(unpackedSize)
        , input_(read, at, packedSize)
        , method_(method) {
        if (method == Method::Lzma || method == Method::Lzma2) {
            lzma_filter filters[2] = {
                {method == Method::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                {LZMA_VLI_UNKNOWN, nullptr}};
            if (lzma_properties_decode(&filters[0], nullptr, props.data(), props.size()) != LZMA_OK)
                throw Malformed{};
            auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
            // No dictionary larger than what is unpacked here: the header, at most as far as
            // the walk goes (a distance never reaches back past the start of the output).
            const std::uint64_t wanted = std::max<std::uint64_t>(
                std::min<std::uint64_t>(unpackedSize, kMaxWalk + (1 << 16)), LZMA_DICT_SIZE_MIN);
            // Example: a header of 1 MiB declaring a 64 MiB dictionary gets a 1 MiB dictionary. A
            // declared 10 GiB header is capped at 256 MiB plus 64 KiB, and a tiny one is raised to
            // the library's minimum.
            options->dict_size =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(options->dict_size, wanted));
            const lzma_ret r = lzma_raw_decoder(&lzma_, filters);
            // lzma_properties_decode allocated these options; they are freed here whether or not
            // the decoder started.
            std::free(filters[0].options);
            if (r != LZMA_OK)
                throw Malformed{};
            // Tells the destructor to end only a stream that actually started.
            lzmaOpen_ = true;
        } else if (method == Method::Deflate) {
            // Window bits of -15 select raw deflate with a 32 KiB window.
            if (inflateInit2(&zlib_, -15) != Z_OK)
                throw Malformed{};
            zlibOpen_ = true;
        }
    }
    ~PackedHeader() override {
        if (lzmaOpen_)
            lzma_end(&lzma_);
        if (zlibOpen_)
            inflateEnd(&zlib_);
    }

protected:
    // Runs the decoder until n bytes are made or the stream ends. pending_ keeps the unused part
    // of the current input piece between calls. Once ended_ is set, every later call returns 0,
    // and HeaderStream turns that into Malformed if bytes are still expected.
    std::size_t Produce(unsigned char* out, std::size_t n) override {
        std::size_t made = 0;
        while (made < n && !ended_) {
            if (pending_.second == 0) {
                pending_ = input_.Next();
                if (pending_.second == 0)
                    inputEnded_ = true;
            }
            std::size_t used = 0, produced = 0;
            switch (method_) {
            case Method::Copy:
                used = produced = std::min(pending_.second, n - made);
                std::memcpy(out + made, pending_.first, produced);
                ended_ = inputEnded_;
                break;
            case Method::Lzma:
            case Method::Lzma2: {
                lzma_.next_in = pending_.first;
                lzma_.avail_in = pending_.second;
                lzma_.next_out = out + made;
                lzma_.avail_out = n - made;
                const lzma_ret r = lzma_code(&lzma_, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
                used = pending_.second - lzma_.avail_in;
                produced = (n - made) - lzma_.avail_out;
                // Any result other than LZMA_OK ends the output, whether it is the stream's end or
                // an error.
                ended_ = r != LZMA_OK || (inputEnded_ && produced == 0);
                break;
            }
            case Method::Deflate: {
                zlib_.next_in = const_cast<Bytef*>(pending_.first);
                zlib_.avail_in = static_cast<uInt>(pending_.second);
                zlib_.next_out = out + made;
                zlib_.avail_out = static_cast<uInt>(n - made);
                const int r = inflate(&zlib_, Z_NO_FLUSH);
                used = pending_.second - zlib_.avail_in;
                produced = (n - made) - zlib_.avail_out;
                // Likewise Z_STREAM_END, Z_BUF_ERROR or an error ends the output.
                ended_ = (r != Z_OK) || (inputEnded_ && produced == 0);
                break;
            }
            }
            pending_.first += used;
            pending_.second -= used;
            made += produced;
        }
        return made;
    }

private:
    PackedInput input_;
    Method method_;
    // The unconsumed rest of the latest piece from input_.
    std::pair<const unsigned char*, std::size_t> pending_{nullptr, 0};
    bool inputEnded_ = false, ended_ = false;
    lzma_stream lzma_ = LZMA_STREAM_INIT;
    bool lzmaOpen_ = false;
    z_stream zlib_{};
    bool zlibOpen_ = false;
};

// What the walk keeps of a streams info: the counts, and folder 0 in full (a packed header's).
struct StreamsInfo {
    // Offset of the first packed stream, counted from the end of the start header.
    std::uint64_t PackPos = 0;
    std::uint64_t PackStreams = 0;
    // The size of the packed stream that a packed header is read from.
    std::uint64_t FirstPackSize = 0;
    std::uint64_t Folders = 0;
    // Folder 0.
    std::vector<unsigned char> FirstCoderId, FirstCoderProps;
    // Coders in folder 0; a packed header is read only when this is 1.
    std::uint64_t FirstCoders = 0;
    // The unpacked size of folder 0, used as the packed header's size.
    std::uint64_t FirstUnpackSize = 0;
};

// Reads the header's records in 7z property order. Any identifier out of place raises Malformed,
// and any count above max_ raises Risky.
class Walk {
public:
    explicit Walk(std::uint64_t maxCount)
        : max_(maxCount) {}

    void Count(std::uint64_t n, const char* what) const {
        if (n > max_)
            throw Risky{"its header declares " + std::to_string(n) + " " + what + ", more than " +
                        std::to_string(max_)};
    }

    // A first byte that is not zero means all n CRCs are present. Otherwise a bit vector follows,
    // high bit first. Example: with n = 10 there are two bit bytes, and three set bits skip 12
    // bytes.
    void Digests(HeaderStream& s, std::uint64_t n) const {
        if (n == 0)
            throw Malformed{};
        std::uint64_t defined = n;
        if (s.Byte() == 0) {
            defined = 0;
            for (std::uint64_t i = 0; i < n; i += 8) {
                const unsigned bits = s.Byte();
                for (unsigned k = 0; k < 8 && i + k < n; ++k)
                    defined += (bits >> (7 - k)) & 1;
            }
        }
        s.Skip(defined * 4);
    }

    // The packed streams must lie between the end of the start header and the header itself.
    void PackInfo(HeaderStream& s, StreamsInfo& si, std::uint64_t headerOffset) const {
        si.PackPos = s.Number();
        si.PackStreams = s.Number();
        if (si.PackStreams == 0)
            throw Malformed{};
        Count(si.PackStreams, "packed streams");
        unsigned id = s.Byte();
        if (id == kEnd)
            throw Malformed{}; // libarchive needs the sizes
        if (id != kSize)
            throw Malformed{};
        std::uint64_t pos = si.PackPos;
        for (std::uint64_t i = 0; i < si.PackStreams; ++i) {
            const std::uint64_t size = s.Number();
            if (i == 0)
                si.FirstPackSize = size;
            // Example: headerOffset 1000, PackPos 100 and sizes 500 then 450. After the first size
            // pos is 600, which is more than 1000 - 450 = 550, so the parse stops.
            if (size > headerOffset || pos > headerOffset - size)
                throw Malformed{};
            pos += size;
        }
        id = s.Byte();
        if (id == kEnd)
            return;
        if (id != kSize && id != kCrc) // libarchive takes the digests under kSize
            throw Malformed{};
        Digests(s, si.PackStreams);
        if (s.Byte() != kEnd)
            throw Malformed{};
    }

    // How many out streams and packed streams a folder has, as the unpack sizes and the
    // pack-stream index need them.
    struct Folder {
        std::uint64_t OutStreams = 0, PackedStreams = 0;
    };

    // Only the first coder of folder 0 keeps its id and, when they are at most 64 bytes, its
    // properties; all other properties are skipped.
    Folder ReadFolder(HeaderStream& s, StreamsInfo& si, bool first) const {
        const std::uint64_t coders = s.Number();
        if (coders > 4)
            throw Malformed{};
        std::uint64_t in = 0, out = 0;
        for (std::uint64_t c = 0; c < coders; ++c) {
            const unsigned flags = s.Byte();
            if (flags & 0x80)
                throw Malformed{};
            std::vector<unsigned char> id(flags & 0x0F);
            s.Read(id.data(), id.size());
            std::uint64_t ins = 1, outs = 1;
            if (flags & 0x10) {
                ins = s.Number();
                Count(ins, "coder streams");
                outs = s.Number();
                Count(outs, "coder streams");
            }
            std::vector<unsigned char> props;
            if (flags & 0x20) {
                const std::uint64_t size = s.Number();
                if (size > s.Remaining())
                    throw Malformed{};
                if (first && c == 0 && size <= 64) {
                    props.resize(static_cast<std::size_t>(size));
                    s.Read(props.data(), props.size());
                } else {
                    s.Skip(size);
                }
            }
            if (first && c == 0) {
                si.FirstCoderId = std::move(id);
                si.FirstCoderProps = std::move(props);
            }
            in += ins;
            out += outs;
            Count(in, "coder streams");
            Count(out, "coder streams");
        }
        if (first)
            si.FirstCoders = coders;
        // out of 0 or in below out - 1 would make bindPairs or packed wrap around below zero.
        if (out == 0 || in < out - 1)
            throw Malformed{};
        const std::uint64_t bindPairs = out - 1;
        // Each bind pair takes at least two bytes, so a count larger than the bytes left can never
        // be read.
        if (s.Remaining() < bindPairs)
            throw Malformed{};
        for (std::uint64_t i = 0; i < bindPairs; ++i) {
            Count(s.Number(), "coder streams");
            Count(s.Number(), "coder streams");
        }
        // Example: a single LZMA coder has ins and outs of 1, no bind pairs and one packed stream,
        // whose index is not stored.
        const std::uint64_t packed = in - bindPairs;
        Count(packed, "packed streams");
        if (packed != 1)
            for (std::uint64_t i = 0; i < packed; ++i)
                Count(s.Number(), "packed streams");
        return {out, packed};
    }

    // Returns the folders' unpack-stream counts' sum when a substreams info follows.
    void StreamsInfoOf(HeaderStream& s, StreamsInfo& si, std::uint64_t headerOffset) const {
        // Reads an optional pack info, an optional unpack info and an optional substreams info, in
        // that order, and then needs kEnd.
        unsigned id = s.Byte();
        if (id == kPackInfo) {
            PackInfo(s, si, headerOffset);
            id = s.Byte();
        }
        // Stays empty without an unpack info.
        std::vector<bool> folderDigest; // per folder: has its own CRC
        if (id == kUnpackInfo) {
            if (s.Byte() != kFolder)
                throw Malformed{};
            si.Folders = s.Number();
            Count(si.Folders, "folders");
            std::uint64_t packIndex = 0;
            std::vector<std::uint64_t> outStreams;
            // 0 means the folders follow inline. 1 means they are stored in another stream, which
            // is accepted only for an empty folder list.
            switch (s.Byte()) {
            case 0:
                // Each folder takes at least one byte, so the reserve never exceeds the bytes
                // left, whatever count is declared.
                outStreams.reserve(
                    static_cast<std::size_t>(std::min<std::uint64_t>(si.Folders, s.Remaining())));
                for (std::uint64_t f = 0; f < si.Folders; ++f) {
                    const Folder folder = ReadFolder(s, si, f == 0);
                    outStreams.push_back(folder.OutStreams);
                    packIndex += folder.PackedStreams;
                    // Folders may not use more packed streams than the pack info declared.
                    if (packIndex > si.PackStreams)
                        throw Malformed{};
                }
                break;
            case 1:
                s.Number();
                if (si.Folders > 0)
                    throw Malformed{};
                break;
            default:
                throw Malformed{};
            }
            if (s.Byte() != kCodersUnpackSize)
                throw Malformed{};
            // There is one unpack size per out stream of every folder.
            std::uint64_t total = 0;
            for (std::uint64_t f = 0; f < si.Folders; ++f) {
                total += outStreams[f];
                Count(total, "coder streams");
                for (std::uint64_t o = 0; o < outStreams[f]; ++o) {
                    const std::uint64_t size = s.Number();
                    // Folder 0's output: the stream no bind pair consumes; with one coder, its
                    // only one.
                    if (f == 0 && o == 0)
                        si.FirstUnpackSize = size;
                }
            }
            folderDigest.assign(static_cast<std::size_t>(si.Folders), false);
            id = s.Byte();
            if (id == kCrc) {
                // Which folders have a CRC matters to the substreams info below.
                if (si.Folders == 0)
                    throw Malformed{};
                // This uses the same all-defined byte and bit vector as Digests.
                if (s.Byte() == 0) {
                    for (std::uint64_t i = 0; i < si.Folders; i += 8) {
                        const unsigned bits = s.Byte();
                        for (unsigned k = 0; k < 8 && i + k < si.Folders; ++k)
                            folderDigest[static_cast<std::size_t>(i + k)] = (bits >> (7 - k)) & 1;
                    }
                } else {
                    folderDigest.assign(folderDigest.size(), true);
                }
                s.Skip(4 * static_cast<std::uint64_t>(
                               std::count(folderDigest.begin(), folderDigest.end(), true)));
                id = s.Byte();
            }
            if (id != kEnd)
                throw Malformed{};
            id = s.Byte();
        }
        if (id == kSubStreamsInfo) {
            SubStreams(s, si.Folders, folderDigest);
            id = s.Byte();
        }
        if (id != kEnd)
            throw Malformed{};
    }

    // Each folder has one stream unless kNumUnpackStream says otherwise. kSize lists n - 1 sizes
    // for a folder of n streams, because the last size follows from the folder's own size.
    void SubStreams(HeaderStream& s, std::uint64_t folders,
                    const std::vector<bool>& folderDigest) const {
        std::vector<std::uint64_t> perFolder(static_cast<std::size_t>(folders), 1);
        unsigned id = s.Byte();
        std::uint64_t streams = folders;
        if (id == kNumUnpackStream) {
            streams = 0;
            for (std::uint64_t& n : perFolder) {
                n = s.Number();
                Count(n, "streams");
                streams += n;
                Count(streams, "streams");
            }
            id = s.Byte();
        }
        if (id == kSize) {
            for (std::uint64_t n : perFolder)
                for (std::uint64_t k = 1; k < n; ++k)
                    s.Number();
            id = s.Byte();
        }
        if (id == kCrc) {
            // A folder with exactly one stream and its own CRC does not repeat it here. Example:
            // counts {1, 3} with folder 0 having a CRC need 0 + 3 = 3 digests.
            std::uint64_t digests = 0;
            for (std::size_t f = 0; f < perFolder.size(); ++f)
                if (perFolder[f] != 1 || f >= folderDigest.size() || !folderDigest[f])
                    digests += perFolder[f];
            Digests(s, digests);
            id = s.Byte();
        }
        if (id != kEnd)
            throw Malformed{};
    }

    // The plain header after its identifier, as far as the number of files.
    void Header(HeaderStream& s, std::uint64_t headerOffset) const {
        // The walk ends at the count of entries, so names and attributes are never read.
        unsigned id = s.Byte();
        if (id == kArchiveProperties) {
            // As libarchive reads them: types and sizes, no data.
            while (s.Byte() != 0)
                s.Number();
            id = s.Byte();
        }
        if (id == kMainStreamsInfo) {
            // Only its counts and layout are checked; nothing of it is kept.
            StreamsInfo main;
            StreamsInfoOf(s, main, headerOffset);
            id = s.Byte();
        }
        if (id == kEnd)
            return;
        if (id != kFilesInfo)
            throw Malformed{};
        Count(s.Number(), "entries");
    }

private:
    std::uint64_t max_;
};

// The coder id is compared byte for byte; any other method ends the check as Risky.
PackedHeader::Method MethodOf(const std::vector<unsigned char>& id) {
    using M = PackedHeader::Method;
    static const std::vector<unsigned char> copy{0x00}, lzma{0x03, 0x01, 0x01}, lzma2{0x21},
        deflate{0x04, 0x01, 0x08};
    if (id == copy)
        return M::Copy;
    if (id == lzma)
        return M::Lzma;
    if (id == lzma2)
        return M::Lzma2;
    if (id == deflate)
        return M::Deflate;
    throw Risky{"its header is packed in a way that is not read"};
}

// The start header is valid when it begins with the signature and the CRC32 of bytes 12 to 31
// equals the little-endian value at byte 8.
bool ValidStartHeader(const unsigned char* p) {
    return std::memcmp(p, kSignature, 6) == 0 &&
           crc32(0, p + 12, 20) == static_cast<uLong>(Le(p + 8, 4));
}

} // namespace

// Returns 0 for a plain archive. It returns -1 for a file that is not an executable (an MZ or ELF
// header) or that ends before the window. Otherwise it returns the offset of the first valid start
// header in the window.
std::int64_t FindSevenZipStart(const ArchiveReadAt& read, std::uint64_t archiveSize) {
    unsigned char head[kStartHeaderSize] = {};
    const std::size_t got = read(0, head, sizeof head);
    if (got >= 6 && std::memcmp(head, kSignature, 6) == 0)
        return 0;
    const bool executable =
        (got >= 2 && head[0] == 'M' && head[1] == 'Z') || (got >= 4 && std::memcmp(head,
                                                                                   "\x7F"
                                                                                   "ELF",
                                                                                   4) == 0);
    if (!executable || archiveSize <= kSfxFrom)
        return -1;
    // A self-extracting archive: the first valid start header in libarchive's window.
    const std::uint64_t end = std::min<std::uint64_t>(archiveSize, kSfxTo + kStartHeaderSize);
    // The window runs to kSfxTo plus one start header, so a header beginning at kSfxTo still fits.
    // Example: an archive of 0x30000 bytes gives a window of 0x9000 bytes.
    std::vector<unsigned char> window(static_cast<std::size_t>(end - kSfxFrom));
    // A short read shrinks the window to what was actually read.
    window.resize(read(kSfxFrom, window.data(), window.size()));
    // The first byte is checked before the signature and CRC are.
    for (std::size_t i = 0; i + kStartHeaderSize <= window.size(); ++i)
        if (window[i] == '7' && ValidStartHeader(&window[i]))
            return static_cast<std::int64_t>(kSfxFrom + i);
    return -1;
}

// Returns an empty string unless the header shows a risk; anything unreadable is left to
// libarchive.
std::string SevenZipHeaderRisk(const ArchiveReadAt& read, std::uint64_t start,
                               std::uint64_t maxCount) {
    try {
        unsigned char head[kStartHeaderSize];
        if (read(start, head, sizeof head) != sizeof head || std::memcmp(head, kSignature, 6) != 0)
            return {};
        const std::uint64_t offset = Le(head + 12, 8), size = Le(head + 20, 8);
        const std::uint64_t base = start + kStartHeaderSize;
        // A zero size, an offset beyond the int64 range, or base plus offset overflowing leaves
        // the archive to libarchive.
        if (size == 0 ||
            offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            base > std::numeric_limits<std::uint64_t>::max() - offset)
            return {};
        Walk walk(maxCount);
        PlainHeader plain(read, base + offset, size);
        const unsigned id = plain.Byte();
        // The header is stored plain and is walked directly.
        if (id == kHeader) {
            walk.Header(plain, offset);
            return {};
        }
        if (id != kEncodedHeader)
            return {};
        StreamsInfo si;
        walk.StreamsInfoOf(plain, si, offset);
        // The packed header must lie wholly before the header that describes it, so PackPos +
        // FirstPackSize must be at most offset.
        if (si.PackStreams == 0 || si.Folders == 0 || si.FirstPackSize == 0 ||
            si.PackPos > offset || si.FirstPackSize > offset - si.PackPos)
            return {};
        // A chain of coders, such as a filter in front of a compressor, is not unpacked here.
        if (si.FirstCoders != 1)
            throw Risky{"its header is packed in a way that is not read"};
        // Its size is FirstUnpackSize, so the kMaxWalk cap applies to the unpacked bytes.
        PackedHeader packed(read, base + si.PackPos, si.FirstPackSize, si.FirstUnpackSize,
                            MethodOf(si.FirstCoderId), si.FirstCoderProps);
        // What unpacks to anything but a plain header is left to libarchive.
        if (packed.Byte() != kHeader)
            return {};
        walk.Header(packed, offset);
        return {};
    } catch (const Malformed&) {
        return {};
    } catch (const Risky& r) {
        return r.Reason;
    }
}

} // namespace tavrel
