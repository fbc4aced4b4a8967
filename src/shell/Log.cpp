/*
 * Implements the program's single log. One mutex guards all of AppLog's state. Add takes copies of
 * the handlers and flags under the lock, builds the line outside it, then locks again to store the
 * line and append it to the file. It calls the handlers with the lock released, so a handler may
 * add a line of its own without blocking on the mutex. AppendToFile runs only inside that second
 * lock, so lines from two threads never interleave in the file.
 */
#include "shell/Log.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

AppLog& AppLog::Instance() {
    static AppLog log;
    return log;
}

AppLog::AppLog()
    : time_(&AppLog::DefaultTime)
    , file_(ConfigFolder() + "tavrel.log") {}

std::string AppLog::DefaultTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    // The 16-byte buffer holds the 8 characters of "HH:MM:SS" and the terminator.
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

void AppLog::Add(std::string_view message, int kind, bool showBalloon, std::string_view title) {
    Line line;
    line.kind = kind;
    TimeFormatter time;
    LineHandler onLine;
    BalloonHandler onBalloon;
    bool balloon;
    std::string file;
    {
        std::lock_guard lock(mutex_);
        time = time_;
        onLine = onLine_;
        onBalloon = onBalloon_;
        if (kind == kDebug && !debug_)
            return;
        // The balloon decision uses the flags as they are at this moment; debug lines never reach
        // a balloon.
        balloon = showBalloon && !notificationsDisabled_ && kind != kDebug;
        file = file_;
    }
    // A formatter set to an empty function falls back to DefaultTime.
    line.text = (time ? time() : DefaultTime()) + " : ";
    line.text.reserve(line.text.size() + message.size());
    for (char c : message)
        line.text += (c == '\r' || c == '\n') ? ' ' : c;
    {
        std::lock_guard lock(mutex_);
        // At 10000 lines the oldest 1000 go at once, so the shifting erase happens once per 1000
        // lines instead of on every line.
        if (lines_.size() >= kMaxLines)
            lines_.erase(lines_.begin(),
                         lines_.begin() + static_cast<std::ptrdiff_t>(kMaxLines / 10));
        lines_.push_back(line);
        if (!file.empty())
            AppendToFile(line.text);
    }
    // Called outside the lock, after the line is stored, so Lines() already holds it.
    if (onLine)
        onLine(line);
    if (balloon && onBalloon)
        onBalloon(kind, line.text, title.empty() ? std::string("Tavrel") : std::string(title));
}

// The log file grows by appending; a temporary-file rewrite per line would defeat that. A failure
// to write it never disturbs the program: the line is still in memory and in the window.
void AppLog::AppendToFile(const std::string& line) {
    struct stat st {};
    // If this line would take the file past 1048576 bytes, the file is renamed to "<name>.1" (on
    // POSIX, replacing an earlier one), and the open below starts a new file.
    if (::stat(file_.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) + line.size() + 1 > kRotateBytes)
        std::rename(file_.c_str(), (file_ + ".1").c_str());
    // O_NONBLOCK: a FIFO in the log's place must not hold the program up; only a regular file
    // is written.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(file_.c_str(), flags, 0600);
    // ENOENT here means the folder is missing: create it and try the open once more; if the folder
    // cannot be made, the line is only kept in memory.
    if (fd < 0 && errno == ENOENT) {
        try {
            MakeFolders(FolderOf(file_));
        } catch (...) {
            return;
        }
        fd = ::open(file_.c_str(), flags, 0600);
    }
    if (fd < 0)
        return;
    // Anything but a regular file, such as a FIFO or device in the log's place, is closed
    // unwritten.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    std::string bytes = line + "\n";
    std::size_t done = 0;
    // write may write only part of the bytes: loop until all are out, retry after a signal, and
    // give up on an error or a zero-byte write.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void AppLog::SetTimeFormatter(TimeFormatter formatter) {
    std::lock_guard lock(mutex_);
    time_ = std::move(formatter);
}

void AppLog::SetLineHandler(LineHandler handler) {
    std::lock_guard lock(mutex_);
    onLine_ = std::move(handler);
}

void AppLog::SetBalloonHandler(BalloonHandler handler) {
    std::lock_guard lock(mutex_);
    onBalloon_ = std::move(handler);
}

void AppLog::SetNotificationsDisabled(bool disabled) {
    std::lock_guard lock(mutex_);
    notificationsDisabled_ = disabled;
}

void AppLog::SetDebugEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    debug_ = enabled;
}

void AppLog::SetLogFile(std::string path) {
    std::lock_guard lock(mutex_);
    file_ = std::move(path);
}

std::vector<AppLog::Line> AppLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void Log(std::string_view message, int kind, bool showBalloon, std::string_view title) {
    AppLog::Instance().Add(message, kind, showBalloon, title);
}

void LogDebug(std::string_view message) {
    AppLog::Instance().Add(message, AppLog::kDebug, false);
}

} // namespace tavrel
