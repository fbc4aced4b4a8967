/*
 * Builds Tavrel's per-user folders from the XDG variables, each ending in "/". It also finds the
 * folder of the program's resources, in this order: an override set by SetProgramFolder, else
 * beside the executable, else <prefix>/share/tavrel/, else the build-time folder.
 */
#include "platform/Paths.h"

#include "platform/Files.h"

#include <cstdlib>
#include <limits.h>
#include <unistd.h>

namespace tavrel {

namespace {

// Appends "/" only when it is missing: "a" gives "a/", "a/" stays as it is, and "" gives "/".
std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

// An unset or empty HOME falls back to /tmp.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

// Example: XDG_DATA_HOME=/srv/d gives "/srv/d/"; if it is unset, or set to the relative "d", the
// result is "$HOME/.local/share/".
std::string XdgFolder(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // The XDG rules ignore relative paths.
    if (v && v[0] == '/')
        return WithSlash(v);
    return WithSlash(Home()) + fallback;
}

std::string& ProgramFolderOverride() {
    static std::string folder;
    return folder;
}

} // namespace

std::string ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config/") + "tavrel/";
}

std::string SettingsFilePath() {
    return ConfigFolder() + "tavrel.ini";
}

std::string DataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share/") + "tavrel/";
}

std::string DefaultCatalogueFile() {
    return DataFolder() + "tavrel_base/base.cdb";
}

void SetProgramFolder(const std::string& folder) {
    ProgramFolderOverride() = WithSlash(folder);
}

std::string ProgramFolder() {
    if (!ProgramFolderOverride().empty())
        return ProgramFolderOverride();
    char buf[PATH_MAX];
    // readlink writes no NUL, so one byte of the buffer is left free for it.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        // The build tree: resources/ beside the executable.
        const std::string exeFolder = FolderOf(buf);
        if (DirectoryExists(exeFolder + "resources"))
            return exeFolder;
        // An installed program, wherever its prefix: <prefix>/bin/tavrel and
        // <prefix>/share/tavrel/.
        std::string prefix = exeFolder;
        // Example: exeFolder "/opt/t/bin/" loses its trailing slash and is cut after its last "/"
        // to "/opt/t/", so "/opt/t/share/tavrel/" is tried.
        while (prefix.size() > 1 && prefix.back() == '/')
            prefix.pop_back();
        const auto slash = prefix.rfind('/');
        if (slash != std::string::npos) {
            prefix.resize(slash + 1);
            const std::string installed = prefix + "share/tavrel/";
            if (DirectoryExists(installed + "resources"))
                return installed;
        }
    }
    return WithSlash(TAVREL_DATA_DIR);
}

} // namespace tavrel
