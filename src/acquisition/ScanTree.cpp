#include "acquisition/ScanTree.h"

namespace tavrel::walk {

// "./a//b/" becomes "a/b"; "." and ".." parts are dropped (a member never climbs out of its
// archive).
void NormalisePath(std::string_view p, std::string& key) {
    key.clear();
    for (std::string_view rest(p); !rest.empty();) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == "." || part == "..")
            continue;
        if (!key.empty())
            key += '/';
        key.append(part);
    }
}

} // namespace tavrel::walk
