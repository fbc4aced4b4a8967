#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tavrel {

// Owns a file descriptor and closes it.
class UniqueFd {
public:
    explicit UniqueFd(int fd)
        : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens a regular file for reading and returns its descriptor. A FIFO, device or socket in the
// file's place is refused (Error "... it is not a regular file") without blocking, as is a folder.
int OpenRegularFile(const std::string& path);

// Reads a whole file into memory. Raises Error naming the file when it cannot be read (a file
// that is no regular file counts as unreadable: see OpenRegularFile).
std::string ReadWholeFile(const std::string& path);

// Reads at most maxBytes from offset; fewer at the end of the file.
std::string ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t maxBytes);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
std::uint64_t FileSize(const std::string& path);

// The folder part of a path, ending with "/" ("" gives "./").
std::string FolderOf(const std::string& path);
// The last component of a path.
std::string BaseNameOf(const std::string& path);

// Creates a folder and its parents; raises Error on failure.
void MakeFolders(const std::string& path);

// Writes a file so that a crash or a full disk never leaves a damaged one behind: the bytes go
// to a temporary file in the same folder, which is flushed to disk and renamed over the target
// only by Commit(). Destroying the writer without Commit() removes the temporary file, and the
// target keeps its old contents.
//
// A target that is a symbolic link stays one: the file it points to is replaced (its temporary
// file goes in that file's folder). A replaced file keeps its permission bits, and its group
// when the user belongs to that group.
// Raised when a file that must be new exists already (Publish without replacing).
class FileExistsError : public Error {
public:
    using Error::Error;
};

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(const void* data, std::size_t size);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    std::uint64_t BytesWritten() const { return written_ + used_; }
    // Sync(), Prepare() and Publish() in one.
    void Commit();
    // Commit in steps, so that two files can be replaced back to back with only a rename between
    // them: Sync() flushes the bytes to disk (the file still has no name where the system allows
    // it), Prepare() also gives it a temporary name beside the target, Publish() renames it over
    // the target (each step does the earlier ones not done yet). syncFolder false leaves making
    // the rename durable to a later Publish() in the same folder. Destroying a writer that was
    // not published removes the temporary file.
    void Sync();
    void Prepare();
    // replace false: the target must not exist yet (FileExistsError, the writer stays
    // prepared); no other writer's file is ever replaced, even one that takes no lock.
    void Publish(bool syncFolder = true, bool replace = true);
    // Another name in the same folder, before Publish().
    void Retarget(const std::string& target);
    // Writes bytes over what was written at offset, before Prepare().
    void PatchAt(std::uint64_t offset, std::string_view bytes);
    // Prepare(), then hands the temporary file over to the caller, who publishes it with
    // PublishFile or removes it; the writer no longer removes it. Returns its path.
    std::string Release();
    bool Published() const { return published_; }
    void Abandon();
    const std::string& Target() const { return target_; }

private:
    void Flush();

    std::string target_; // as given, for messages
    std::string path_;   // target_ with symbolic links followed: the file replaced
    std::string tempPath_;
    int fd_ = -1;
    bool synced_ = false;
    bool prepared_ = false;
    bool published_ = false;
    std::uint64_t written_ = 0;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

// Renames a temporary file over target; with replace false, target must not exist yet
// (FileExistsError, temp stays). The folder is not synced.
void PublishFile(const std::string& temp, const std::string& target, bool replace);

// Writes the whole file through AtomicFileWriter.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

} // namespace tavrel
