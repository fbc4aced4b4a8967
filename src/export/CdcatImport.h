#pragma once

// Reads catalogues of cdcat (Hyper's CD Catalogizer), .hcf files: XML, usually gzip-compressed.
//
// What is read (anything else, such as mp3 tags, exif data or archive listings, is skipped):
//   <catalog>                       the root
//     <media name number owner type time>      one disc: name, Author (owner), media type,
//                                              Created (time); number is not kept (the disc
//                                              gets a new number)
//       <comment>text</comment>    the disc's description
//       <borrow>text</borrow>      who has the disc (Holder)
//       <directory name time>      a folder; a <comment> inside is the folder's comment
//       <file name size time>      a file; size "1.1 Mb" (units count 1024, and cdcat rounds
//                                  them, so sizes are approximate); a <comment> inside is the
//                                  file's comment
// Times are "YYYY.MM.DD HH:MM" (seconds optional; "-" or "/" also separate the date).
//
// The XML is streamed through expat: a disc reaches the sink when its media element ends.
// A document type declaration with an internal subset is refused (so no entity expansion, no
// "billion laughs", no attribute-default declarations piling up), external entities are never
// loaded, elements may nest at most kMaxElementDepth deep, and a single start tag or comment may
// not exceed 1 MB (expat holds each whole and scans it again with every piece fed). One disc's
// tree is bounded by ImportTree::kMaxBytes; only a regular file is opened. Declared encodings other
// than those expat knows (UTF-8, UTF-16, ISO-8859-1, US-ASCII) are decoded through iconv when they
// are single-byte encodings (ISO-8859-2, Windows-1250, KOI8-R, ...).

#include "export/Import.h"

#include <string>
#include <string_view>

namespace tavrel {

inline constexpr int kMaxElementDepth = 2000;

// Reads the file (gzip-compressed or plain XML), handing each disc to the sink. Raises
// ImportError naming the file and the position for damaged or hostile input.
void ImportCdcatFile(const std::string& path, ImportSink& sink,
                     const ImportProgressFn& progress = {});
// The same on the bytes of a file; fileName serves error texts.
void ImportCdcatBytes(std::string_view bytes, const std::string& fileName, ImportSink& sink);

// The discs (media elements) of the file, counting stops past stopAfter: lets an import refuse a
// file with too many discs before it writes anything. Raises what ImportCdcatFile raises.
std::size_t CountCdcatDiscs(const std::string& path, std::size_t stopAfter);

// True when the first bytes look like a cdcat file (gzip data, or XML naming a catalog root).
bool LooksLikeCdcat(std::string_view firstBytes);

} // namespace tavrel
