#pragma once

// A regular file's bytes, mapped read-only into memory for one pass over them. Meant for files
// that are replaced whole (the atomic writer renames a new file over the old one, and the
// mapping keeps the old file's bytes); a file cut short in place while mapped would fault.

#include <string>
#include <string_view>

namespace tavrel {

class MappedFile {
public:
    // Maps the whole file. Raises Error when it cannot be opened, is not a regular file (a FIFO
    // or a device is refused before any read, so it cannot block) or cannot be mapped. An empty
    // file gives empty bytes.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace tavrel
