#pragma once

// The catalogue mounted as a read-only file system (libfuse3): the folders of CatalogueFolders.
//
// What a program on the mount sees:
//   - stat, readdir, getxattr and listxattr answer from the catalogue; the catalogue is checked
//     for changes (CatalogueFolders::Refresh) at most once a second, and the kernel keeps what it
//     was told for one second, so that a disc added by another writer shows up without remounting;
//   - opening a catalogued file fails with ENODATA ("No data available"): its bytes are on the
//     disc on the shelf, and a copy or checksum tool must not take invented bytes for them. Only
//     .disc-info.txt has contents;
//   - the mount is read-only and private to the user who made it ("default_permissions", files
//     0444 and folders 0555 owned by that user); allow_other only when asked.
// One thread serves every request.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

struct MountOptions {
    std::string Catalogue;                 // base.cdb
    std::string MountPoint;                // an existing empty folder
    std::vector<std::int32_t> DiscNumbers; // empty: every disc
    bool Foreground = false;               // stay attached to the terminal
    bool AllowOther = false;               // let other users see the mount
};

// Reads the catalogue, mounts it and serves the file system until it is unmounted
// (fusermount3 -u) or the process gets SIGINT, SIGTERM or SIGHUP. Without Foreground the process
// detaches once the mount is in place, so that the caller's return means "mounted". Raises Error
// when the catalogue cannot be read or the mount cannot be made; nothing is mounted then.
// Returns the exit status of the file-system loop (0 after a clean unmount).
int RunMount(const MountOptions& options);

} // namespace tavrel
