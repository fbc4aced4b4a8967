#include "probe/FileDetails.h"

namespace tavrel {

std::string VideoDetailsLine(int fd, std::string_view name) {
    (void)fd, (void)name;
    return {};
}

} // namespace tavrel
