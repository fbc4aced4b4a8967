/*
 * Helpers for tests: temporary folders removed with their contents, a builder of little-endian
 * bytes, reading and writing whole files, and running a program without a shell. Run feeds stdin
 * from a file and captures stdout and stderr in files inside its own temporary folder. Cli points
 * this process's HOME and XDG folders at one shared temporary folder before going through Run, so
 * the child inherits them.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrel::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. The trailing "/" lets operator/ simply append.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

// Never throws: all errors go to ec. Owner rights are added to each reachable folder first, so
// remove_all can enter folders a test locked.
TempDir::~TempDir() {
    std::error_code ec;
    // Let removal reach folders a test made unreadable.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

// Plain concatenation: "/tmp/tavrel-test-abc123/" / "out" gives "/tmp/tavrel-test-abc123/out".
std::string TempDir::operator/(std::string_view name) const {
    std::string path;
    path.reserve(path_.size() + name.size());
    path.append(path_).append(name);
    return path;
}

Bytes& Bytes::U8(std::uint8_t v) {
    b_ += static_cast<char>(v);
    return *this;
}
Bytes& Bytes::U16(std::uint16_t v) {
    // Low byte first: U16(0x1234) appends 0x34, then 0x12.
    return U8(v & 0xFF).U8(v >> 8);
}
Bytes& Bytes::U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
}
Bytes& Bytes::I64(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    return U32(static_cast<std::uint32_t>(u)).U32(static_cast<std::uint32_t>(u >> 32));
}
Bytes& Bytes::F64(double v) {
    std::uint64_t bits;
    // The IEEE bits are copied unchanged and written as 8 little-endian bytes.
    std::memcpy(&bits, &v, 8);
    return I64(static_cast<std::int64_t>(bits));
}
Bytes& Bytes::Raw(std::string_view s) {
    b_.append(s);
    return *this;
}
Bytes& Bytes::Str(std::string_view s) {
    // The length prefix is cut to 16 bits.
    U16(static_cast<std::uint16_t>(s.size()));
    return Raw(s);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// execv does no PATH lookup, so argv[0] must be a path. If the exec fails, the child exits with
// 127.
CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText) {
    TempDir io;
    std::string outPath = io / "out", errPath = io / "err", inPath = io / "in";
    WriteFile(inPath, stdinText);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(inPath.c_str(), O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CommandResult r;
    // A signal maps to 128 plus its number; SIGKILL (9) gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

CommandResult Cli(const std::vector<std::string>& args) {
    // One home is created on the first call and shared by every later Cli call in the process.
    static TempDir home;
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    std::vector<std::string> argv{TAVREL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

} // namespace tavrel::test
