#pragma once

#include <string>

namespace tavrel::cli {

// The catalogue the desktop program would open: the settings' "BaseLocation", else the default
// catalogue file.
std::string DefaultCataloguePath();

} // namespace tavrel::cli
