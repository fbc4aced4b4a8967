#pragma once

// The disc content file Disc<N>.cdc: one reader and one writer.
//
// Layout (stable: stored in files; field kinds as in FieldStream.h), in file order, no gaps:
//   1  signature            Chars(3)  "CDC"
//   2  extra header length  Int32     0 when written; the reader skips this many bytes after it
//   3  version              Byte      2 (1: no field 7)
//   4  lending length L     Int32     bytes of fields 5-7 = len(Holder) + len(SubCategory) + 12
//   5  holder               String    read only when L > 0
//   6  return date          Double    read only when L > 0; quiet NaN = none
//   7  sub-category         String    read only when L > 0 and version > 1
//   8  name                 String
//   9  description          String
//   10 volume label         String
//   11 author               String
//   12 category             Int32     low 16 bits: the category index
//   13 size                 Int64
//   14 volume serial        Int32
//   15 media type           Int32     index into the catalogue's media types
//   16 disc number          Int32
//   17 created              Int32     packed DOS date-time
//   18 entries                        depth first; see below; ends with the tag 0
//   19 logo length          Int32     optional: present only when there is a logo (> 0)
//   20 logo                 bytes     optional: JPEG data, to the end of the file
//
// An entry is: Word tag (0 = end of the top-level list, 0xFFFF = end of the current folder's
// list, otherwise bit 15 = folder and bits 0-14 = the name's length), Chars name, Int64 size
// (files only), Int32 time (packed DOS date-time), String comment, and for a folder its own
// entries closed by 0xFFFF. A folder's size is not stored: it is the sum of the files below it.
//
// Archives: a scan that reads archives records each archive as a folder entry holding its
// members (member paths make nested folders; sizes are unpacked sizes, times the members'
// own). The folder's time is the archive file's, and its comment is exactly the bytes 1A
// "archive:" and the archive's own size in decimal ("\x1Aarchive:52318"; kArchiveCommentMarker
// in FileRec.h). A marked folder counts at that size in its parents' totals and the disc's size,
// never at its members' sum. Readers that do not know the marker see an ordinary folder with a
// comment; a scan without archives never writes one.
//
// Compressed form: a content file may also be stored as one zstd frame holding exactly the
// bytes above. Readers tell the two forms apart by the first four bytes (28 B5 2F FD, zstd's
// frame magic, against "CDC"); every operation reads both, and a header rewrite keeps the form.
//
// Damaged files (cut short, a negative L or extra header length, a tag 0 inside a folder, a
// 0xFFFF at the top level, a negative file size, folder totals that overflow, a name running past
// the end) raise FormatError naming the file and the byte offset; nothing is read past the end,
// nesting is read without recursion, and no allocation exceeds what the bytes can justify.

#include "catalogue/DosTime.h"
#include "catalogue/FieldStream.h"
#include "catalogue/FileRec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// Fields 3 to 17 as read or to be written.
struct ContentHeader {
    std::uint8_t Version = 2;
    bool HasLending = false; // L > 0 (the reader sets the three fields only then)
    bool HasSubCategory = false;
    std::string Holder;
    double ReturnDate = NoReturnDate();
    std::string SubCategory;
    std::string Name;
    std::string Description;
    std::string VolumeLabel;
    std::string Author;
    std::uint32_t Category = 0;
    std::int64_t Size = 0;
    std::uint32_t VolumeSerial = 0;
    std::int32_t MediaTypeIndex = 0;
    std::int32_t Number = 0;
    std::uint32_t Created = 0;
};

struct ContentFileData {
    ContentHeader Header;
    std::shared_ptr<DiscContent> Content; // full reads only
    std::string Logo;                     // JPEG bytes; full reads only; empty = none
    bool Compressed = false;
};

// Reads a content file (plain or compressed). headerOnly reads fields 1 to 17. discName goes
// into the signature error: "<discName>:TCDCDisc - Incorrect signature - <the bytes read>".
ContentFileData ReadContentFile(const std::string& path, bool headerOnly,
                                const std::string& discName);
// The same on bytes of the plain form (fileName serves error texts).
ContentFileData ParseContentBytes(std::string_view bytes, const std::string& fileName,
                                  bool headerOnly, const std::string& discName);

// Receives the entries of a content file in stored order (VisitContentBytes).
class ContentEntryVisitor {
public:
    virtual ~ContentEntryVisitor() = default;
    virtual void File(std::string_view name, std::int64_t size, std::uint32_t time,
                      std::string_view comment) = 0;
    virtual void BeginFolder(std::string_view name, std::uint32_t time,
                             std::string_view comment) = 0;
    // Closes the folder opened last; size is the total of the files below it.
    virtual void EndFolder(std::int64_t size) = 0;
};

// Reads the plain bytes of a content file with the checks of ParseContentBytes (header,
// entries, logo), handing the entries to visitor instead of building a tree, in one pass.
// Raises what ParseContentBytes raises for the same bytes; the visitor may have seen entries
// before the fault.
ContentHeader VisitContentBytes(std::string_view bytes, const std::string& fileName,
                                const std::string& discName, ContentEntryVisitor& visitor);

// Reads fields 1 to 17 of the plain bytes of a content file with the checks of
// ParseContentBytes and returns the offset of field 18 (the entries), which is not read.
std::size_t ReadContentHeaderAt(std::string_view bytes, const std::string& fileName,
                                const std::string& discName, ContentHeader& header);
// Checks fields 19 and 20 (the logo) as ParseContentBytes does, from offset on.
void CheckContentTail(std::string_view bytes, const std::string& fileName, std::size_t offset);

class MappedFile;

// The plain bytes of a content file on disk: a plain file mapped into memory, a compressed one
// decompressed into a buffer (with the same limits as ReadContentFile). Raises Error when the
// file cannot be read and FormatError when a compressed file is damaged. Another program may
// cut the file short while it is mapped: the bytes past the new end then read as zeros, and
// Shortened() says so; what was read from them is not the file's.
class ContentBytes {
public:
    explicit ContentBytes(const std::string& path);
    ~ContentBytes();
    ContentBytes(const ContentBytes&) = delete;
    ContentBytes& operator=(const ContentBytes&) = delete;

    std::string_view Plain() const { return view_; }
    bool Compressed() const { return compressed_; }
    bool Shortened() const;

private:
    std::unique_ptr<MappedFile> map_;
    std::string plain_;
    std::string_view view_;
    bool compressed_ = false;
};

// Writes fields 4 to 17.
void WriteContentHeader(FieldWriter& w, const ContentHeader& h);
// Writes fields 1 to 17 (signature, extra header length 0, version 2, the header).
void WriteContentPrologue(FieldWriter& w, const ContentHeader& h);

// Streams entries (field 18) into a buffer, checking the shape and the name limits.
class ContentEntryWriter {
public:
    explicit ContentEntryWriter(std::string& out)
        : w_(out) {}
    void File(std::string_view name, std::int64_t size, std::uint32_t time,
              std::string_view comment = {});
    void BeginFolder(std::string_view name, std::uint32_t time, std::string_view comment = {});
    void EndFolder();
    // The top-level end tag; open folders are closed first.
    void End();
    int Depth() const { return depth_; }
    // Builds the same entries into a tree in memory while writing them (null: none).
    void Mirror(DiscContentBuilder* builder) { mirror_ = builder; }

private:
    FieldWriter w_;
    DiscContentBuilder* mirror_ = nullptr;
    int depth_ = 0;
};

// Field 18 for a tree in memory.
void WriteEntries(std::string& out, const DiscContent& content);
// The same with each entry's comment given by comment(record index).
void WriteEntries(std::string& out, const DiscContent& content,
                  const std::function<std::string_view(RecIndex)>& comment);

// True when the bytes start like a compressed content file.
bool IsCompressedContent(std::string_view firstBytes);
// zstd, level 9, of a whole plain content file.
std::string CompressContent(std::string_view plain);
// The plain bytes of a content file in either form (fileName serves error texts).
std::string PlainContentBytes(std::string bytes, const std::string& fileName);

// Writes a content file atomically, compressed or plain.
void WriteContentFile(const std::string& path, std::string_view plainBytes, bool compress);

// Replaces fields 3 to 17 and the logo of an existing content file, keeping its entries byte for
// byte and its form (plain or compressed). The file is replaced atomically.
// Replaces field 18 (the entries, through the top-level end tag) of an existing content file
// with entries, keeping everything before and after byte for byte and the file's form (plain or
// compressed). The file is replaced atomically.
void RewriteContentFileEntries(const std::string& path, std::string_view entries,
                               const std::string& discName);

void RewriteContentFileHeader(const std::string& path, const ContentHeader& h,
                              std::string_view logo, const std::string& discName);

} // namespace tavrel
