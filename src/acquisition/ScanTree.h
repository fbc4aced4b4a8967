#pragma once

// The tree of a disc or an archive read from a list of paths (an image or an archive names its
// entries in any order), written out depth first. Shared by the readers of images and archives.

#include "catalogue/ContentFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrel::walk {

// "./a//b/" becomes "a/b"; "." and ".." parts are dropped (a member never climbs out of its
// archive).
void NormalisePath(std::string_view p, std::string& key);

// A tree gathered from paths in any order (an image or an archive may name a file before its
// folders, and a folder after its files), written out depth first.
class PathTree {
public:
    struct Node {
        std::string name;
        bool folder = false;
        std::int64_t size = 0;
        std::uint32_t time = 0;
        std::int64_t archiveSize = -1; // an archive recorded with its members: its own size
        std::vector<std::size_t> children;
    };

    PathTree()
        : nodes_(1) {
        nodes_[0].folder = true;
        byPath_.emplace(std::string(), 0);
    }

    // Adds the entry at key (normalised, not empty); returns its node.
    std::size_t Add(const std::string& key, bool isDir, std::int64_t size, std::uint32_t time) {
        std::size_t index;
        if (isDir) {
            index = FolderOf(key);
        } else {
            // Files are named once; only their folder needs looking up, and consecutive
            // entries mostly share it.
            std::size_t slash = key.rfind('/');
            std::string_view dir = slash == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(key).substr(0, slash);
            if (dir != lastDir_ || !lastDirKnown_) {
                lastDir_.assign(dir);
                lastDirIndex_ = FolderOf(lastDir_);
                lastDirKnown_ = true;
            }
            index = nodes_.size();
            Node n;
            n.name = key.substr(slash == std::string::npos ? 0 : slash + 1);
            bytes_ += sizeof(Node) + n.name.size() + sizeof(std::size_t);
            nodes_.push_back(std::move(n));
            nodes_[lastDirIndex_].children.push_back(index);
        }
        Node& n = nodes_[index];
        // A name already used as a folder of other entries stays a folder.
        n.folder = isDir || !n.children.empty();
        n.time = time;
        n.size = n.folder ? 0 : std::max<std::int64_t>(size, 0);
        return index;
    }

    std::vector<Node>& Nodes() { return nodes_; }
    // About the memory the tree holds: nodes, names, and the index of folder paths.
    std::uint64_t Bytes() const { return bytes_; }

    // Turns the file node at key into the folder of an archive's members (below key + "/").
    void MakeArchive(std::size_t index, const std::string& key) {
        Node& n = nodes_[index];
        n.archiveSize = n.size;
        n.folder = true;
        n.size = 0;
        byPath_[key] = index;
        lastDirKnown_ = false;
    }
    // Undoes MakeArchive for a node that got no members.
    void UnmakeArchive(std::size_t index, const std::string& key) {
        Node& n = nodes_[index];
        n.size = n.archiveSize;
        n.archiveSize = -1;
        n.folder = false;
        byPath_.erase(key);
        lastDirKnown_ = false;
    }

    // A folder's comment, from the path of the folder it is in and its name (unset: none).
    std::function<std::string(const std::string& path, const std::string& name)> FolderText;

    // Writes the children of the root depth first; everyFile after each file.
    template <typename OnFile>
    void Write(ContentEntryWriter& out, std::string path, OnFile onFile) {
        struct Frame {
            std::size_t node;
            std::size_t next;
            std::size_t pathLength;
        };
        std::vector<Frame> stack{{0, 0, path.size()}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == nodes_[f.node].children.size()) {
                stack.pop_back();
                if (!stack.empty()) {
                    out.EndFolder();
                    path.resize(stack.back().pathLength);
                }
                continue;
            }
            const Node& n = nodes_[nodes_[f.node].children[f.next++]];
            if (n.folder) {
                if (n.archiveSize >= 0)
                    out.BeginFolder(n.name, n.time, ArchiveComment(n.archiveSize));
                else if (FolderText)
                    out.BeginFolder(n.name, n.time, FolderText(path, n.name));
                else
                    out.BeginFolder(n.name, n.time);
                path += n.name;
                path += '/';
                stack.push_back({static_cast<std::size_t>(&n - nodes_.data()), 0, path.size()});
            } else {
                onFile(n, path);
            }
        }
    }

private:
    // The folder node of a path, made with its missing parents.
    std::size_t FolderOf(const std::string& path) {
        // The deepest part of the path already known ("" is the root).
        std::size_t cut = path.size();
        std::size_t parent = 0;
        for (;;) {
            auto it = byPath_.find(path.substr(0, cut));
            if (it != byPath_.end()) {
                parent = it->second;
                break;
            }
            std::size_t prev = path.rfind('/', cut - 1);
            cut = prev == std::string::npos ? 0 : prev;
        }
        for (std::size_t start = cut == 0 ? 0 : cut + 1; cut < path.size(); start = cut + 1) {
            cut = std::min(path.find('/', start), path.size());
            std::size_t child = nodes_.size();
            Node n;
            n.name = path.substr(start, cut - start);
            n.folder = true;
            bytes_ += sizeof(Node) + n.name.size() + sizeof(std::size_t) + cut + 64;
            nodes_.push_back(std::move(n));
            nodes_[parent].children.push_back(child);
            byPath_.emplace(path.substr(0, cut), child);
            parent = child;
        }
        // A file of that name met earlier becomes the folder.
        nodes_[parent].folder = true;
        nodes_[parent].size = 0;
        return parent;
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::string, std::size_t> byPath_;
    std::string lastDir_;
    bool lastDirKnown_ = false;
    std::size_t lastDirIndex_ = 0;
    std::uint64_t bytes_ = 0;
};

} // namespace tavrel::walk
