#include "cli/CliSettings.h"

#include "platform/Paths.h"
#include "shell/Settings.h"

namespace tavrel::cli {

std::string DefaultCataloguePath() {
    // Read only: the command line never creates the settings file or copies its template.
    std::string location = Settings(SettingsFilePath()).BaseLocation();
    return location.empty() ? DefaultCatalogueFile() : location;
}

} // namespace tavrel::cli
