#pragma once

#include <string>

namespace tavrel {

// Where Tavrel keeps its files on Linux (XDG base directories). Every folder ends with "/".

// $XDG_CONFIG_HOME/tavrel/ (default ~/.config/tavrel/): tavrel.ini, the log, Publishers.txt and
// Holders.txt. The application-data folder.
std::string ConfigFolder();
// $XDG_CONFIG_HOME/tavrel/tavrel.ini
std::string SettingsFilePath();
// $XDG_DATA_HOME/tavrel/ (default ~/.local/share/tavrel/).
std::string DataFolder();
// $XDG_DATA_HOME/tavrel/tavrel_base/base.cdb
std::string DefaultCatalogueFile();
// The folder holding resources/ (language folders) and the template tavrel.ini: the folder of
// the running executable when resources/ sits beside it (build tree), else <exe>/../share/tavrel/
// when that holds resources/ (an install to any prefix), else the data folder configured at build
// time.
std::string ProgramFolder();
// Overrides ProgramFolder() (tests, tools).
void SetProgramFolder(const std::string& folder);

} // namespace tavrel
