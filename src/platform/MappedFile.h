#pragma once

// A regular file's bytes, mapped read-only into memory for one pass over them. Meant for files
// that are replaced whole (the atomic writer renames a new file over the old one, and the
// mapping keeps the old file's bytes). Another program may still cut a file short in place
// while it is mapped (`cp backup/Disc3.cdc .` over it): a read of a page past the new end
// would raise SIGBUS and end the process. A handler installed with the first mapping takes that
// fault for the mapped range only: the pages from the fault on read as zeros from then on, and
// Shortened() tells the reader that the bytes are no longer the file's. A fault outside every
// mapped range goes on to the handler that was there before (or ends the process as before).
// When too many files are mapped at once the bytes are read into memory instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

class MappedFile {
public:
    // Maps the whole file. Raises Error when it cannot be opened, is not a regular file (a FIFO
    // or a device is refused before any read, so it cannot block) or cannot be mapped. An empty
    // file gives empty bytes.
    // populate: the whole file is about to be read, so its pages are mapped at once (one call
    // instead of a fault every few pages); otherwise a page is read when first touched. Only a
    // file of up to kPopulateBytes is populated: of a larger one (a sparse tail, say) only the
    // pages read are ever touched.
    // maxBytes: a larger file is refused (Error) before anything is mapped or read.
    explicit MappedFile(const std::string& path, bool populate = false,
                        std::uint64_t maxBytes = UINT64_MAX);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    static constexpr std::uint64_t kPopulateBytes = 64ULL << 20;

    std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }
    // True once a read found the file shorter than when it was mapped.
    bool Shortened() const;

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;                // the range's place in the fault handler's table
    std::unique_ptr<char[]> copy_; // the bytes, when they were read instead of mapped
};

// For tests: called with the file's path once it is mapped, before any of its bytes is read (a
// test shortens the file there, as another program might).
extern void (*g_mappedFileHook)(const std::string& path);

} // namespace tavrel
