// The settings file tavrel.ini as the program reads it: the bytes are written to a settings file
// and every setting is read through Settings. Then the writes the program makes are applied to
// the file's lines in memory (writing the file itself would make every run wait for the disk)
// and the result is read back: a written value reads back as written, and a virtual drive
// written reads back among the drives.

#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "shell/Settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const std::string& SettingsPath() {
    static const std::string path = [] {
        char folder[] = "/tmp/tavrel-settings-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        static std::string made = folder;
        std::atexit([] {
            ::unlink((made + "/tavrel.ini").c_str());
            ::rmdir(made.c_str());
        });
        return made + "/tavrel.ini";
    }();
    return path;
}

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = SettingsPath();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);

    tavrel::Settings s(path);
    (void)s.Compress();
    (void)s.CompressLimit();
    (void)s.DisableNotifyInTray();
    (void)s.DeleteDiscContentFromHardDrive();
    const std::string language = s.AppLanguage();
    Check(tavrel::IsValidLanguageId(language));
    (void)s.BaseLocation();
    (void)s.LastCurCD();
    for (const auto& [letter, drive] : s.VirtualDrives())
        Check(letter >= 'C' && letter <= 'Z' && !drive.empty());

    tavrel::IniFile ini = s.Current();
    try {
        ini.Set("MAIN", "BaseLocation", "/home/user/discs/base.cdb");
        ini.Set("DRIVES", "q", "/isos/disc.iso");
        ini.Remove("DRIVES", "E");
    } catch (const tavrel::Error&) {
        __builtin_trap(); // these names and values can always be stored
    }
    tavrel::IniFile again = tavrel::IniFile::Parse(ini.Serialize());
    Check(again.ReadString("main", "baselocation", "") == "/home/user/discs/base.cdb");
    Check(again.ReadString("drives", "Q", "") == "/isos/disc.iso");
    return 0;
}
