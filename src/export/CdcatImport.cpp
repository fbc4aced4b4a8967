/*
 * Streams a cdcat catalogue, plain or gzip-compressed XML, into ImportedDisc records handed to an
 * ImportSink. CdcatInput checks the first two bytes to decide on gzip, inflates the data if needed
 * and pushes the text into CdcatParser, which collects it into 1 MiB pieces for expat. Expat's
 * callbacks keep a stack of open elements. A media element starts a disc, directory and file
 * elements grow its tree, comment and borrow elements collect text, and anything else is skipped
 * by counting depth. Errors raised inside callbacks are stored and the parser is stopped; Fail
 * rethrows them once XML_Parse returns.
 */
#include "export/CdcatImport.h"

#include "catalogue/FieldStream.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <expat.h>
#include <fcntl.h>
#include <iconv.h>
#include <memory>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tavrel {
namespace {

// A fault in the catalogue's data; the parser adds the position.
class BadData : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Trims spaces and tabs, returns 0 for an empty text, then reads up to six numbers of at most four
// digits each. The first two must be followed by a dot, dash or slash, the third by a space or T
// (extra spaces skipped), the next two by colons. Exactly 3, 5 or 6 numbers must cover the whole
// text: "2004.03.15 21:07" gives 2004, 3, 15, 21, 7 with field at 5. In "20041.03.15", reading
// stops after four digits, '1' is taken as the separator, and the text is refused.
std::uint32_t ParseCdcatTime(std::string_view text) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    if (text.empty())
        return 0;
    int v[6] = {0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    int field = 0;
    for (; field < 6; ++field) {
        std::size_t start = i;
        long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4)
            value = value * 10 + (text[i++] - '0');
        if (i == start)
            break;
        v[field] = static_cast<int>(value);
        if (i == text.size()) {
            ++field;
            break;
        }
        char sep = text[i];
        bool ok = field < 2    ? (sep == '.' || sep == '-' || sep == '/')
                  : field == 2 ? (sep == ' ' || sep == 'T')
                               : sep == ':';
        if (!ok)
            break;
        ++i;
        while (field == 2 && i < text.size() && text[i] == ' ')
            ++i;
    }
    std::uint32_t packed = 0;
    if (i != text.size() || (field != 3 && field != 5 && field != 6) ||
        !PackCheckedDateTime(v[0], v[1], v[2], v[3], v[4], v[5], packed))
        throw BadData("invalid time \"" + std::string(CutUtf8(text, 64)) +
                      "\" (expected YYYY.MM.DD HH:MM)");
    return packed;
}

// Expat passes attributes as name and value pairs that end at a null name; a missing attribute
// gives nullptr, which AttributeView turns into an empty view.
const char* Attribute(const XML_Char** atts, const char* name) {
    for (; atts[0]; atts += 2)
        if (std::strcmp(atts[0], name) == 0)
            return atts[1];
    return nullptr;
}

std::string_view AttributeView(const XML_Char** atts, const char* name) {
    const char* v = Attribute(atts, name);
    return v ? std::string_view(v) : std::string_view();
}

// Single-byte encodings that expat does not know, through iconv.
int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    // Builds expat's 256-entry byte map by converting each byte on its own to UTF-32LE; if iconv
    // does not know the name, expat reports an unknown encoding.
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8];
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Resets the conversion state, so each byte is converted independently of the one before
        // it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
        if (r == static_cast<std::size_t>(-1) && errno == EINVAL) {
            // A lead byte of a multi-byte encoding: not supported.
            iconv_close(cd);
            return XML_STATUS_ERROR;
        }
        // A byte that iconv rejects, or that yields anything other than exactly one code point
        // (four output bytes), is marked -1, which expat treats as invalid.
        if (r == static_cast<std::size_t>(-1) || sizeof out - outLeft != 4) {
            info->map[b] = -1;
            continue;
        }
        std::uint32_t cp =
            out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
        // Only non-surrogate code points below 0x10000 go into the map; all others are marked -1
        // as well.
        info->map[b] = cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF) ? static_cast<int>(cp) : -1;
    }
    iconv_close(cd);
    // No convert callback is set: every byte maps to one character, so expat needs no multi-byte
    // handling.
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Expat scans a token that is not complete again with every piece fed, so a token's cost grows
// with its size squared: the guard stays small.
constexpr std::size_t kMaxTokenBytes = std::size_t{1} << 20;
// Text reaches expat only in pieces of this size; the final piece may be shorter.
constexpr std::size_t kFeedBytes = std::size_t{1} << 20;

class CdcatParser {
public:
    // fileName and sink are held by reference, so both must outlive the parser.
    CdcatParser(const std::string& fileName, ImportSink& sink)
        : fileName_(fileName)
        , sink_(sink)
        , parser_(XML_ParserCreate(nullptr)) {
        if (!parser_)
            throw Error("out of memory");
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &CdcatParser::Start, &CdcatParser::End);
        XML_SetCharacterDataHandler(parser_, &CdcatParser::Text);
        XML_SetEntityDeclHandler(parser_, &CdcatParser::EntityDecl);
        XML_SetStartDoctypeDeclHandler(parser_, &CdcatParser::Doctype);
        XML_SetUnknownEncodingHandler(parser_, &UnknownEncoding, nullptr);
        // Parameter entities are never parsed, so no external DTD subset is read.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        // Comments and processing instructions are not kept; their handlers only record that expat
        // reported something, for the token-size guard.
        XML_SetCommentHandler(parser_, &CdcatParser::Event);
        XML_SetProcessingInstructionHandler(parser_, &CdcatParser::Instruction);
    }
    ~CdcatParser() { XML_ParserFree(parser_); }
    CdcatParser(const CdcatParser&) = delete;
    CdcatParser& operator=(const CdcatParser&) = delete;

    // The bytes go to expat in pieces of kFeedBytes: expat scans a token that a piece leaves
    // open again from its start with the next piece, so few large pieces keep that linear.
    void Feed(const char* data, std::size_t size, bool last) {
        // Example: three 512 KiB calls fill unfed_ to 1 MiB at the end of the second call, which
        // is parsed then; the third stays held until a call with last parses whatever remains.
        while (size > 0) {
            std::size_t take = std::min(size, kFeedBytes - unfed_.size());
            unfed_.append(data, take);
            data += take;
            size -= take;
            if (unfed_.size() == kFeedBytes)
                Parse(false);
        }
        if (last)
            Parse(true);
    }

private:
    enum class Kind { Other, Media, Directory, File, Comment, Borrow };

    struct Open {
        Kind kind;
        ImportTree::Node node;
    };

    // Order of causes: an exception saved from a callback, then a message set by Stop, then
    // expat's own error with its position. Stopping the parser makes XML_Parse return an error, so
    // the saved cause has to come first or the real reason would be lost.
    [[noreturn]] void Fail() {
        if (pending_)
            std::rethrow_exception(pending_);
        if (!message_.empty())
            throw ImportError(message_);
        XML_Error code = XML_GetErrorCode(parser_);
        std::string what = XML_ErrorString(code);
        if (code == XML_ERROR_UNKNOWN_ENCODING)
            what += " (UTF-8, UTF-16 and single-byte encodings such as ISO-8859-2 are read)";
        throw ImportError(Where() + what);
    }

    // Expat counts lines from 1 and columns from 0, so the column is shifted to count from 1.
    std::string Where() const {
        return fileName_ + ": line " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
               ", column " + std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ": ";
    }

    // Keeps only the first reason, so a later Stop replaces neither it nor a saved exception.
    void Stop(const std::string& what) {
        if (message_.empty() && !pending_)
            message_ = Where() + what;
        XML_StopParser(parser_, XML_FALSE);
    }

    // Any entity declaration stops the parse, whatever its kind.
    static void XMLCALL EntityDecl(void* self, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
        static_cast<CdcatParser*>(self)->Stop("entity declarations are not accepted");
    }

    // cdcat writes no internal subset; one holds declarations (attribute defaults, entities) that
    // expat keeps in memory however many there are.
    static void XMLCALL Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int hasInternalSubset) {
        if (hasInternalSubset)
            static_cast<CdcatParser*>(self)->Stop(
                "declarations inside the document type (entity declarations, attribute "
                "defaults) are not accepted");
    }

    static void XMLCALL Event(void* self, const XML_Char*) {
        static_cast<CdcatParser*>(self)->sinceEvent_ = 0;
    }
    static void XMLCALL Instruction(void* self, const XML_Char*, const XML_Char*) {
        static_cast<CdcatParser*>(self)->sinceEvent_ = 0;
    }

    // Data faults and Error become messages with the position; anything else is saved for Fail to
    // rethrow. An exception must not cross expat's C code, so every one is caught here.
    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char** atts) {
        auto* p = static_cast<CdcatParser*>(self);
        p->sinceEvent_ = 0;
        try {
            p->OnStart(name, atts);
        } catch (const BadData& e) {
            p->Stop(e.what());
        } catch (const Error& e) {
            p->Stop(e.what());
        } catch (...) {
            p->pending_ = std::current_exception();
            XML_StopParser(p->parser_, XML_FALSE);
        }
    }

    static void XMLCALL End(void* self, const XML_Char*) {
        auto* p = static_cast<CdcatParser*>(self);
        p->sinceEvent_ = 0;
        try {
            p->OnEnd();
        } catch (const BadData& e) {
            p->Stop(e.what());
        } catch (...) {
            // The sink's errors (a content file that cannot be written) stay as they are.
            p->pending_ = std::current_exception();
            XML_StopParser(p->parser_, XML_FALSE);
        }
    }

    static void XMLCALL Text(void* self, const XML_Char* s, int len) {
        auto* p = static_cast<CdcatParser*>(self);
        p->sinceEvent_ = 0;
        // Text is collected only while the innermost kept element is a comment or borrow and no
        // skipped element is open inside it, so text of nested tags is left out.
        if (p->skip_ == 0 && !p->open_.empty() &&
            (p->open_.back().kind == Kind::Comment || p->open_.back().kind == Kind::Borrow)) {
            // A longer text could not be stored anyway.
            std::size_t room = kMaxStringBytes + 4 - std::min(p->text_.size(), kMaxStringBytes + 4);
            // text_ is capped at kMaxStringBytes + 4 bytes; once it is full, room is 0 and further
            // text is dropped.
            p->text_.append(s, std::min(room, static_cast<std::size_t>(len)));
        }
    }

    void OnStart(const char* name, const XML_Char** atts) {
        // depth_ counts every element, skipped ones included, so the nesting limit also holds
        // inside skipped content.
        if (++depth_ > kMaxElementDepth)
            throw BadData("elements are nested more than " + std::to_string(kMaxElementDepth) +
                          " deep");
        // Only the first element is checked, and it must be catalog.
        if (!sawRoot_) {
            sawRoot_ = true;
            if (std::strcmp(name, "catalog") != 0)
                throw BadData("not a cdcat catalogue: the root element is <" +
                              std::string(CutUtf8(name, 64)) + ">, not <catalog>");
        }
        // Inside a skipped element, each child only deepens the skip count.
        if (skip_ > 0) {
            ++skip_;
            return;
        }
        // The kept parent decides what an element may be: directory and file only directly under
        // media or directory, comment under those or under a file, borrow only under media.
        Kind parent = open_.empty() ? Kind::Other : open_.back().kind;
        bool inMedia = media_;
        std::string_view n(name);
        if (!inMedia) {
            // A media element anywhere outside another media starts a disc; a media element inside
            // a media element is skipped.
            if (n == "media") {
                StartMedia(atts);
                open_.push_back({Kind::Media, ImportTree::kRoot});
            } else {
                // Outside a media element other elements are containers; a comment there (the
                // catalogue's own) is not kept.
                open_.push_back({Kind::Other, ImportTree::kRoot});
            }
            return;
        }
        bool inTree = parent == Kind::Media || parent == Kind::Directory;
        if (inTree && n == "directory") {
            std::uint32_t time = ParseCdcatTime(AttributeView(atts, "time"));
            ImportTree::Node node =
                disc_.Tree.AddFolder(open_.back().node, AttributeView(atts, "name"), time);
            open_.push_back({Kind::Directory, node});
        } else if (inTree && n == "file") {
            std::int64_t size = 0;
            std::string_view sizeText = AttributeView(atts, "size");
            // An absent size counts as 0; a present one must parse together with its unit.
            if (!sizeText.empty() && !ParseSizeWithUnit(sizeText, size))
                throw BadData("invalid size \"" + std::string(CutUtf8(sizeText, 64)) + "\"");
            std::uint32_t time = ParseCdcatTime(AttributeView(atts, "time"));
            ImportTree::Node node =
                disc_.Tree.AddFile(open_.back().node, AttributeView(atts, "name"), size, time);
            open_.push_back({Kind::File, node});
        } else if (n == "comment" && (inTree || parent == Kind::File)) {
            text_.clear();
            // A comment carries its owner's node, so OnEnd knows which node gets the text; under
            // media that node is the root and the text becomes the description.
            open_.push_back({Kind::Comment, open_.back().node});
        } else if (n == "borrow" && parent == Kind::Media) {
            text_.clear();
            open_.push_back({Kind::Borrow, ImportTree::kRoot});
        } else {
            skip_ = 1; // tags, mp3 and exif data, archive listings and the like
        }
    }

    void OnEnd() {
        --depth_;
        // The end of a skipped element only unwinds the skip count, which returns to 0 at the end
        // of the element that started the skip.
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (open_.empty())
            return;
        Open o = open_.back();
        open_.pop_back();
        switch (o.kind) {
        case Kind::Comment: {
            std::string_view text = Trim(text_);
            // A comment is always pushed above its parent, so the stack still holds the owner
            // here.
            Kind owner = open_.back().kind;
            // A media comment sets the description even when it is empty; other comments are
            // stored only when non-empty.
            if (owner == Kind::Media)
                disc_.Description = CutUtf8(text, kMaxStringBytes);
            else if (!text.empty())
                disc_.Tree.SetComment(o.node, text);
            break;
        }
        case Kind::Borrow:
            disc_.Holder = CutUtf8(Trim(text_), 1000);
            break;
        // The disc goes to the sink when its media element ends; disc_ is reused, and StartMedia
        // resets it for the next disc.
        case Kind::Media:
            media_ = false;
            sink_.Disc(disc_);
            break;
        default:
            break;
        }
    }

    void Parse(bool final) {
        // Expat holds a token (a start tag with all its attributes, a comment) whole until it
        // ends; a token this large is hostile, and refusing it bounds the memory.
        if (sinceEvent_ > kMaxTokenBytes)
            throw ImportError(Where() + "an element or comment is larger than " +
                              std::to_string(kMaxTokenBytes >> 20) + " MB");
        // Checked before feeding: every handler resets sinceEvent_, so it only grows while expat
        // stays inside one unfinished token across pieces.
        sinceEvent_ += unfed_.size();
        if (XML_Parse(parser_, unfed_.data(), static_cast<int>(unfed_.size()), final) ==
            XML_STATUS_ERROR)
            Fail();
        unfed_.clear();
        // Reached when expat accepted the input without ever reporting an element.
        if (final && !sawRoot_)
            throw ImportError(fileName_ + ": no XML in the file");
    }

    // Also strips line breaks, unlike the time parser's trim, because comment text spans lines.
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() &&
               (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() &&
               (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    // Every disc field is reset, so nothing carries over from the previous media element. A media
    // element without a name is named from its number ("7" gives "Media 7"), or left unnamed when
    // there is no number.
    void StartMedia(const XML_Char** atts) {
        media_ = true;
        disc_.Tree.Clear();
        disc_.Name = AttributeView(atts, "name");
        disc_.VolumeLabel.clear();
        disc_.Author = AttributeView(atts, "owner");
        disc_.Description.clear();
        disc_.MediaType = AttributeView(atts, "type");
        disc_.Holder.clear();
        disc_.SubCategory.clear();
        disc_.Category = 0;
        disc_.Created = ParseCdcatTime(AttributeView(atts, "time"));
        disc_.VolumeSerial = 0;
        disc_.Size = -1;
        if (disc_.Name.empty()) {
            std::string_view number = AttributeView(atts, "number");
            disc_.Name = number.empty() ? "" : "Media " + std::string(CutUtf8(number, 64));
        }
    }

    const std::string& fileName_;
    ImportSink& sink_;
    XML_Parser parser_;
    // The first reason given to Stop, already prefixed with the file name and position.
    std::string message_;
    // An exception from a callback other than a data fault, rethrown by Fail.
    std::exception_ptr pending_;
    std::vector<Open> open_;     // the elements open outside skipped ones, innermost last
    std::size_t sinceEvent_ = 0; // bytes fed since expat last reported something
    int depth_ = 0;
    int skip_ = 0; // > 0: inside an element that is skipped, this many levels
    bool sawRoot_ = false;
    bool media_ = false;
    ImportedDisc disc_;
    // Text of the open comment or borrow element; cleared when one starts.
    std::string text_;
    std::string unfed_; // bytes not yet given to expat
};

// Feeds bytes, inflating gzip data (one or more members) on the way.
class CdcatInput {
public:
    CdcatInput(const std::string& fileName, CdcatParser& parser)
        : fileName_(fileName)
        , parser_(parser) {}
    ~CdcatInput() {
        if (inflating_)
            inflateEnd(&z_);
    }
    CdcatInput(const CdcatInput&) = delete;
    CdcatInput& operator=(const CdcatInput&) = delete;

    // Until two bytes have arrived, nothing is passed on: head_ takes up to two bytes across
    // calls, and held_ keeps the calls whole. Example: a 1-byte call is held; the next call
    // completes head_, the held byte is passed first, then the whole new call.
    void Feed(const char* data, std::size_t size) {
        if (!decided_) {
            // The first two bytes decide; a file of one byte is XML (and not well-formed).
            head_.append(data, std::min<std::size_t>(size, 2 - head_.size()));
            if (head_.size() < 2)
                return Hold(data, size);
            decided_ = true;
            gzip_ = head_ == "\x1f\x8b";
            if (gzip_) {
                std::memset(&z_, 0, sizeof z_);
                // 15 + 16 asks zlib for gzip-wrapped data with the largest window.
                if (inflateInit2(&z_, 15 + 16) != Z_OK)
                    throw Error("out of memory");
                inflating_ = true;
            }
            std::string held = std::move(held_);
            if (!held.empty())
                Pass(held.data(), held.size());
        }
        Pass(data, size);
    }

    // An undecided input holds at most one byte, which goes to expat as the final text; gzip data
    // must have completed its member, or the data is cut short.
    void Finish() {
        if (!decided_) {
            parser_.Feed(held_.data(), held_.size(), true);
            return;
        }
        if (gzip_ && !memberDone_)
            throw ImportError(fileName_ + ": the compressed data is cut short (at byte " +
                              std::to_string(consumed_) + ")");
        parser_.Feed(nullptr, 0, true);
    }

private:
    void Hold(const char* data, std::size_t size) { held_.append(data, size); }

    void Pass(const char* data, std::size_t size) {
        if (!gzip_) {
            parser_.Feed(data, size, false);
            return;
        }
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(size);
        while (z_.avail_in > 0) {
            if (memberDone_) {
                // Another gzip member follows (concatenated files); anything else is trailing
                // garbage, which gzip itself ignores as well.
                if (z_.next_in[0] != 0x1f) {
                    consumed_ += z_.avail_in;
                    z_.avail_in = 0;
                    break;
                }
                // inflateReset keeps the gzip setting, so the next member is read like the first.
                inflateReset(&z_);
                memberDone_ = false;
            }
            z_.next_out = reinterpret_cast<Bytef*>(out_);
            z_.avail_out = sizeof out_;
            uInt before = z_.avail_in;
            int r = inflate(&z_, Z_NO_FLUSH);
            // consumed_ counts compressed bytes, for the positions given in error texts.
            consumed_ += before - z_.avail_in;
            if (r == Z_STREAM_END)
                memberDone_ = true;
            else if (r != Z_OK && r != Z_BUF_ERROR)
                throw ImportError(fileName_ + ": damaged compressed data at byte " +
                                  std::to_string(consumed_) +
                                  (z_.msg ? std::string(" (") + z_.msg + ")" : std::string()));
            // A Z_BUF_ERROR that produced no output ends this call, since inflate made no progress
            // with the input it has.
            std::size_t produced = sizeof out_ - z_.avail_out;
            if (produced > 0)
                parser_.Feed(out_, produced, false);
            else if (r == Z_BUF_ERROR)
                break;
        }
    }

    const std::string& fileName_;
    CdcatParser& parser_;
    std::string head_, held_;
    bool decided_ = false, gzip_ = false, inflating_ = false, memberDone_ = false;
    std::uint64_t consumed_ = 0;
    z_stream z_{};
    // Inflated output, handed to the parser after each inflate call.
    char out_[1 << 16];
};

} // namespace

void ImportCdcatBytes(std::string_view bytes, const std::string& fileName, ImportSink& sink) {
    CdcatParser parser(fileName, sink);
    // CdcatInput holds a 64 KiB buffer, so it lives on the heap. It is declared after the parser,
    // so it is destroyed first, while the parser it refers to still exists.
    auto input = std::make_unique<CdcatInput>(fileName, parser);
    input->Feed(bytes.data(), bytes.size());
    input->Finish();
}

void ImportCdcatFile(const std::string& path, ImportSink& sink, const ImportProgressFn& progress) {
    UniqueFd fd(OpenRegularFile(path));
    // Progress counts bytes read from the file, compressed or not, against the file's size on
    // disk.
    std::uint64_t total = FileSize(path), done = 0;
    CdcatParser parser(path, sink);
    auto input = std::make_unique<CdcatInput>(path, parser);
    std::vector<char> buffer(1 << 18);
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot read " + path, errno);
        }
        if (n == 0)
            break;
        input->Feed(buffer.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        if (progress)
            progress(done, total);
    }
    input->Finish();
}

// The sink throws Enough once the count passes stopAfter. Thrown inside an element-end callback,
// it is saved, the parse stops, and Fail rethrows it to the catch below. With stopAfter 10, a file
// of 50 discs gives 11 and a file of 3 discs gives 3; every other error propagates.
std::size_t CountCdcatDiscs(const std::string& path, std::size_t stopAfter) {
    struct Enough {};
    struct Count : ImportSink {
        std::size_t n = 0, stopAfter = 0;
        void Disc(ImportedDisc&) override {
            if (++n > stopAfter)
                throw Enough{};
        }
    } count;
    count.stopAfter = stopAfter;
    try {
        ImportCdcatFile(path, count);
    } catch (const Enough&) {
    }
    return count.n;
}

// Any gzip data counts, because its content cannot be seen without inflating; otherwise the given
// bytes must contain "<catalog" somewhere.
bool LooksLikeCdcat(std::string_view first) {
    if (first.size() >= 2 && first.substr(0, 2) == "\x1f\x8b")
        return true;
    return first.find("<catalog") != std::string_view::npos;
}

} // namespace tavrel
