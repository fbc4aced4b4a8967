// Shared by the import fuzz targets: imports into a real catalogue in a scratch folder, then reads
// every content file the import wrote back through the catalogue's own reader, and the catalogue
// file through its own loader. Whatever an importer accepts must read back; a fault traps.

#pragma once

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Disc.h"
#include "export/Import.h"

#include <cstdlib>
#include <string>

namespace tavrel::fuzz {

inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/tavrel-import-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (!made)
            std::abort();
        return std::string(made) + "/";
    }();
    return folder;
}

class ReadBackSink : public ImportSink {
public:
    explicit ReadBackSink(TCDCBase& base)
        : base_(base)
        , import_(base, false, 200) {}

    void Disc(ImportedDisc& disc) override {
        import_.Disc(disc);
        // Written under a temporary name until the import is committed.
        const std::string written = import_.LastWritten();
        if (written.empty())
            __builtin_trap();
        ContentFileData back;
        try {
            back = ReadContentFile(written, false, disc.Name);
        } catch (const Error&) {
            __builtin_trap(); // written, but refused by the reader
        }
        const DiscContent& c = *back.Content;
        for (RecIndex i = 1; i < c.Records.size(); ++i) {
            const TCDCFileRec& r = c.Rec(i);
            if (r.IsHead())
                continue;
            // Imported text never forges an archive, never holds the path separator, and no
            // total goes negative.
            if (IsArchiveFolder(c, r) || c.Name(r).find('/') != std::string_view::npos ||
                r.Size < 0)
                __builtin_trap();
        }
    }
    std::size_t MaxDiscs() const override { return import_.MaxDiscs(); }

    // The catalogue file as it would be saved loads with the same media types.
    void CheckCatalogue() {
        TCDCBase again(base_.Filename);
        again.LoadBytes(base_.Serialize());
        if (again.MediaType.size() != base_.MediaType.size() || again.Count() != base_.Count())
            __builtin_trap();
    }

private:
    TCDCBase& base_;
    CatalogueImport import_; // never committed: its destructor removes the files it wrote
};

// Runs importFn(sink) against a fresh catalogue in the scratch folder.
template <typename ImportFn>
void ImportAndReadBack(ImportFn importFn) {
    TCDCBase base(ScratchFolder() + "base.cdb");
    ReadBackSink sink(base);
    try {
        importFn(sink);
    } catch (const Error&) {
        return;
    }
    sink.CheckCatalogue();
}

} // namespace tavrel::fuzz
