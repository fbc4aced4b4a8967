#include "cli/CliSettings.h"

#include "platform/Paths.h"

namespace tavrel::cli {

std::string DefaultCataloguePath() {
    // TODO(settings): read "BaseLocation" from tavrel.ini once the settings file exists.
    return DefaultCatalogueFile();
}

} // namespace tavrel::cli
