// Feeds arbitrary bytes to the delimited-text importer; the first byte picks the options
// (separator, header row, named columns, date format, encoding). The discs are added to a
// catalogue and every file written is read back through the catalogue's own reader.

#include "ImportReadBack.h"
#include "export/CsvImport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::uint8_t pick = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    tavrel::DelimitedOptions o;
    o.Separator = (pick & 1) ? ';' : ',';
    o.HeaderRow = (pick & 2) == 0;
    if (pick & 4) {
        o.NameColumn = "2";
        o.FolderColumn = "1";
        o.SizeColumn = "3";
        o.DateColumn = "4";
        o.TimeColumn = "5";
        o.DiscColumn = "6";
        o.CommentColumn = "7";
    }
    if (pick & 8)
        o.DateFormat = "DD.MM.YY hh:mm";
    if (pick & 16)
        o.Encoding = "ISO-8859-2";
    else if (pick & 32)
        o.Encoding = "UTF-8";
    tavrel::fuzz::ImportAndReadBack([&](tavrel::ImportSink& sink) {
        tavrel::ImportDelimitedBytes(bytes, "fuzz.csv", o, sink);
    });
    return 0;
}
