#include "export/HtmlExport.h"

#include "catalogue/Base.h"
#include "localisation/Encoding.h"
#include "localisation/Format.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "search/FoundItems.h"

namespace tavrel {

std::string NbspIfEmpty(const std::string& text) {
    return text.empty() ? "&nbsp;" : text;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<ExportRow> ExportRowsOf(const FoundItems& items) {
    std::vector<ExportRow> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ExportRow r;
        for (int c = 0; c < 4; ++c)
            r[static_cast<std::size_t>(c)] = ToDisplayUtf8(items.Text(i, c));
        rows.push_back(std::move(r));
    }
    return rows;
}

namespace {

std::string ReadTemplate(const std::string& folder, const char* name) {
    return JoinListText(SplitListText(ReadWholeFile(folder + name)));
}

} // namespace

int ExportResultsHtml(const std::string& path, const std::string& languageFolder,
                      const std::string& pattern, const std::vector<ExportRow>& rows) {
    const std::string head = ReadTemplate(languageFolder, "export_htm.template1");
    const std::string item = ReadTemplate(languageFolder, "export_htm.item");
    const std::string tail = ReadTemplate(languageFolder, "export_htm.template2");

    AtomicFileWriter out(path);
    const FormatArg headArgs[] = {FormatArg(HtmlEscape(pattern))};
    out.Write(FormatText(head, headArgs, "export_htm.template1"));
    out.Write("\r\n");
    for (const ExportRow& r : rows) {
        const FormatArg args[] = {
            FormatArg(HtmlEscape(r[0])), FormatArg(NbspIfEmpty(HtmlEscape(r[1]))),
            FormatArg(HtmlEscape(r[2])), FormatArg(NbspIfEmpty(HtmlEscape(r[3])))};
        out.Write(FormatText(item, args, "export_htm.item"));
        out.Write("\r\n");
    }
    out.Write(tail);
    out.Write("\r\n");
    out.Commit();
    return static_cast<int>(rows.size());
}

} // namespace tavrel
