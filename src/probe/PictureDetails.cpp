#include "probe/FileDetails.h"

namespace tavrel {

std::string PictureDetailsLine(int fd, std::string_view name) {
    (void)fd, (void)name;
    return {};
}

} // namespace tavrel
