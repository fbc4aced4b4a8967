/*
 * Turns every disc of an open catalogue into a list with one row per file or folder, as CSV or
 * JSON lines. WriteList walks the discs in index order. It reads a disc's content file only when
 * that content is not already loaded, and leaves the disc out, through the skip callback, when the
 * read fails. Rows gather in a buffer that is handed to the write callback about once per
 * mebibyte. ExportCatalogueList first refuses a target that is the catalogue's own file, then
 * streams the rows into an atomic writer.
 */
#include "export/ListExport.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "export/CatalogueCopy.h"
#include "localisation/Encoding.h"
#include "platform/Files.h"

#include <cstdio>
#include <new>
#include <nlohmann/json.hpp>

namespace tavrel {
namespace {

std::string IsoTime(std::uint32_t packed) {
    // A packed value of 0 means the time is unknown, so the column is left empty rather than
    // filled with a made-up date.
    if (packed == 0)
        return {};
    DosDateTime t = UnpackDosDateTime(packed);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

} // namespace

void AppendCsvField(std::string& out, std::string_view field) {
    // Fields with no comma, quote, CR or LF are written bare. For example, ab"c becomes "ab""c".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

static std::uint64_t WriteList(const TCDCBase& base, ListFormat format,
                               const std::function<void(std::string_view)>& write,
                               const ListProgressFn& progress, const ListSkipFn& skipped) {
    std::string buf;
    std::uint64_t rows = 0;
    if (format == ListFormat::Csv)
        buf = "disc_number,disc_name,path,name,type,size,date_time,comment\r\n";
    for (int i = 0; i < base.Count(); ++i) {
        // The progress callback is called before each disc's rows, so a disc that is skipped still
        // reports progress.
        if (progress)
            progress(i, base.Count());
        const TCDCDisc& disc = base.Disc(i);
        // A disc that was read here is held only by this shared pointer. It is let go when the
        // next iteration replaces the pointer.
        std::shared_ptr<const DiscContent> content = disc.Content;
        if (!disc.ContentLoaded) {
            // A read error or running out of memory drops only this disc, and the remaining discs
            // are still listed.
            try {
                content = ReadContentFile(disc.ContentFile(), false, disc.Name).Content;
            } catch (const Error& e) {
                if (skipped)
                    skipped(i, e.what());
                continue;
            } catch (const std::bad_alloc&) {
                if (skipped)
                    skipped(i, "not enough memory to read " + disc.ContentFile());
                continue;
            }
        }
        const DiscContent& c = *content;
        std::string discName = ToDisplayUtf8(disc.Name);
        RecIndex pathOf = kNoRec;
        std::string path;
        for (RecIndex r = 1; r < c.Records.size(); ++r) {
            const TCDCFileRec& rec = c.Rec(r);
            if (rec.IsHead())
                continue;
            // The path is rebuilt only when the parent differs from the previous record's parent,
            // so consecutive siblings reuse it. pop_back drops the trailing separator.
            if (rec.Parent != pathOf) {
                pathOf = rec.Parent;
                path = ToDisplayUtf8(PathOf(c, pathOf));
                if (!path.empty())
                    path.pop_back();
            }
            std::string name = ToDisplayUtf8(c.Name(rec));
            std::string comment = ToDisplayUtf8(c.Comment(rec));
            const char* type = rec.IsFolder() ? "folder" : "file";
            if (format == ListFormat::Csv) {
                buf += std::to_string(disc.Number);
                buf += ',';
                AppendCsvField(buf, discName);
                buf += ',';
                AppendCsvField(buf, path);
                buf += ',';
                AppendCsvField(buf, name);
                buf += ',';
                buf += type;
                buf += ',';
                buf += std::to_string(rec.Size);
                buf += ',';
                buf += IsoTime(rec.Time);
                buf += ',';
                AppendCsvField(buf, comment);
                buf += "\r\n";
            } else {
                nlohmann::ordered_json j;
                j["disc_number"] = disc.Number;
                j["disc_name"] = discName;
                j["path"] = path;
                j["name"] = name;
                j["type"] = type;
                j["size"] = rec.Size;
                j["date_time"] = IsoTime(rec.Time);
                j["comment"] = comment;
                // The replace handler writes invalid UTF-8 as replacement characters instead of
                // throwing partway through the export.
                buf += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                buf += '\n';
            }
            ++rows;
            // Flushing at 1 MiB keeps memory bounded by one buffer, however large the catalogue
            // is.
            if (buf.size() >= (1 << 20)) {
                write(buf);
                buf.clear();
            }
        }
    }
    if (!buf.empty())
        write(buf);
    return rows;
}

void WriteCatalogueList(const TCDCBase& base, ListFormat format,
                        const std::function<void(std::string_view)>& write,
                        const ListProgressFn& progress, const ListSkipFn& skipped) {
    // The row count is discarded here; only ExportCatalogueList returns it.
    WriteList(base, format, write, progress, skipped);
}

std::uint64_t ExportCatalogueList(const TCDCBase& base, ListFormat format, const std::string& path,
                                  const ListProgressFn& progress, const ListSkipFn& skipped) {
    // The target is checked before the writer exists, so a refused path leaves no file behind.
    CheckCopyTarget(base, path);
    AtomicFileWriter out(path);
    std::uint64_t rows = WriteList(
        base, format, [&](std::string_view bytes) { out.Write(bytes); }, progress, skipped);
    // Commit is reached only after every disc is written. An exception from Write skips it, and
    // the target is not published.
    out.Commit();
    return rows;
}

} // namespace tavrel
