/*
 * Builds the JSON forms of catalogue data. Text converts stored bytes to a JSON string, DiscJson
 * and CatalogueJson build nlohmann ordered objects whose keys keep insertion order, and SerialText
 * formats a volume serial. WriteEntriesJson takes another path: it writes a disc's entry tree
 * straight into an OutBuffer as JSON text. It closes nested folders from a stack, so the depth of
 * the tree never grows the call stack.
 */
#include "cli/Json.h"

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Output.h"
#include "localisation/Encoding.h"

#include <cstdio>

namespace tavrel::cli {

Json Text(const std::string& bytes) {
    // Code page 1252 is the decoding used when the bytes are not valid UTF-8.
    return ToDisplayUtf8(bytes, 1252);
}

std::string SerialText(std::uint32_t serial) {
    char buf[16];
    // The high 16 bits come first. For example, 0x1234ABCD gives "1234-ABCD".
    std::snprintf(buf, sizeof buf, "%4X-%4X", serial >> 16, serial & 0xFFFF);
    return buf;
}

Json DiscJson(const TCDCDisc& d) {
    Json j;
    j["Index"] = d.Index;
    j["Number"] = d.Number;
    j["CheckValue"] = d.CheckValue;
    j["Version"] = d.Version;
    j["Name"] = Text(d.Name);
    // Unavailable is written only when it is set. ReturnDate is null when the disc has none.
    if (!d.Unavailable.empty())
        j["Unavailable"] = Text(d.Unavailable);
    j["Description"] = Text(d.Description);
    j["VolumeLabel"] = Text(d.VolumeLabel);
    j["Author"] = Text(d.Author);
    j["Holder"] = Text(d.Holder);
    j["ReturnDate"] = d.HasReturnDate() ? Json(d.ReturnDate) : Json(nullptr);
    j["SubCategory"] = Text(d.SubCategory);
    j["Category"] = d.Category;
    j["MediaTypeIndex"] = d.MediaTypeIndex;
    j["Created"] = d.Created;
    j["Size"] = d.Size;
    j["VolumeSerial"] = d.VolumeSerial;
    j["SerialText"] = SerialText(d.VolumeSerial);
    return j;
}

Json CatalogueJson(const TCDCBase& base) {
    Json j;
    j["Filename"] = base.Filename;
    j["BaseName"] = Text(base.BaseName);
    j["BaseAuthor"] = Text(base.BaseAuthor);
    j["BaseDescription"] = Text(base.BaseDescription);
    // The generic lambda accepts any sequence of strings, such as the plain lists and the category
    // items.
    auto list = [](const auto& items) {
        Json a = Json::array();
        for (const auto& s : items)
            a.push_back(Text(s));
        return a;
    };
    j["MediaType"] = list(base.MediaType);
    j["CategoriesFull"] = list(base.CategoriesFull.Items());
    j["Publishers"] = list(base.Publishers);
    j["Holders"] = list(base.Holders);
    Json discs = Json::array();
    for (const auto& d : base.Discs)
        discs.push_back(DiscJson(*d));
    j["Discs"] = std::move(discs);
    return j;
}

void WriteEntriesJson(OutBuffer& out, const DiscContent& c) {
    // Streamed without recursion: a tree may nest a million folders deep.
    out << '[';
    // kNoRec marks the bottom of the stack, so a size above 1 means a folder is still open.
    std::vector<RecIndex> folders{kNoRec};
    bool first = true;
    // Record 0 is skipped, as are head records. The closing logic needs each record to come after
    // its parent folder, with a folder's children before anything outside it.
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        // A record whose parent is not the innermost open folder closes folders until its parent
        // is on top. For example, a file in the root after a folder closes that folder with "]}".
        while (folders.size() > 1 && r.Parent != folders.back()) {
            folders.pop_back();
            out << "]}";
            first = false; // the folder just closed was an item of the outer list
        }
        if (!first)
            out << ',';
        first = false;
        out << "{\"Name\":";
        AppendJsonText(out.Text(), c.Name(r));
        // Time is widened to std::int64_t so the OutBuffer integer overload writes it.
        out << ",\"Size\":" << r.Size << ",\"Time\":" << std::int64_t{r.Time} << ",\"Comment\":";
        AppendJsonText(out.Text(), c.Comment(r));
        if (r.IsFolder()) {
            // An archive recorded with its members (its Size is the archive's own).
            if (IsArchiveFolder(c, r))
                out << ",\"Archive\":true";
            out << ",\"Entries\":[";
            folders.push_back(i);
            first = true;
        } else {
            out << '}';
        }
        // Ready flushes once a block has gathered, so huge trees are not held in memory as a
        // whole.
        out.Ready();
    }
    // Closes the folders still open after the last record, innermost first.
    while (folders.size() > 1) {
        folders.pop_back();
        out << "]}";
    }
    out << ']';
}

} // namespace tavrel::cli
