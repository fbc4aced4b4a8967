#pragma once

// What the tests of the disc readers share: a walk into a content tree listed as paths, and the
// listings of the reference tools.

#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel::test {

// The entries of a tree as "path/" (folders) and "path size" (files), sorted.
inline std::vector<std::string> ListedPaths(const DiscContent& c) {
    std::vector<std::string> out;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        std::string path = PathOf(c, r.Parent) + std::string(c.Name(i));
        out.push_back(r.IsFolder() ? path + "/" : path + " " + std::to_string(r.Size));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs walk into a content file and reads it back as a tree.
template <typename Walk>
std::vector<std::string> WalkedPaths(Walk walk) {
    std::string bytes;
    FieldWriter fw(bytes);
    WriteContentPrologue(fw, ContentHeader{});
    ContentEntryWriter out(bytes);
    walk(out);
    out.End();
    ContentFileData back = ParseContentBytes(bytes, "test", false, "test");
    return ListedPaths(*back.Content);
}

// The same listing made from a folder on disk (lstat sizes: a link counts at its own size).
inline void FolderPaths(const std::string& root, const std::string& prefix,
                        std::vector<std::string>& out) {
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out.push_back(prefix + name + "/");
            FolderPaths(e.path().string(), prefix + name + "/", out);
        } else {
            out.push_back(prefix + name + " " + std::to_string(st.st_size));
        }
    }
}

inline std::vector<std::string> FolderPaths(const std::string& root) {
    std::vector<std::string> out;
    FolderPaths(root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

inline bool Have(const char* program) {
    return ::access(program, X_OK) == 0;
}

// A tool run with names in UTF-8, whatever the test's own locale.
inline CommandResult RunUtf8(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/env", "LC_ALL=C.UTF-8"});
    return Run(argv);
}

// The folder the readers' tests read: German and Japanese names, a plain one.
inline void MakeNamesBeyondAscii(const std::string& root) {
    std::filesystem::create_directories(root + "/Übung");
    WriteFile(root + "/Übung/größe.txt", "groesse");
    WriteFile(root + "/日本語.txt", "nihongo!");
    WriteFile(root + "/plain.txt", "p");
}

} // namespace tavrel::test
