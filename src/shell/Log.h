#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The program's log. A line is the time in the user's long time format, " : ", and the message
// with every carriage return and line feed replaced by a blank. Lines are only appended: kept in
// memory (the newest kMaxLines), handed to the window that shows them, and appended to the log
// file in the configuration folder, which is renamed to "<name>.1" once it passes 1 MB.
//
// Kinds: 0 information, 1 warning, 2 error, 3 debug (diagnostic lines: dropped unless
// SetDebugEnabled, never shown in a balloon). With showBalloon, and unless notifications are off,
// the line (time included) goes to the balloon handler with the title ("Tavrel" when empty).
class AppLog {
public:
    static constexpr std::size_t kMaxLines = 10000;
    static constexpr std::uint64_t kRotateBytes = 1u << 20;
    static constexpr int kDebug = 3;

    struct Line {
        std::string text; // the whole line, time included
        int kind = 0;
    };
    using TimeFormatter = std::function<std::string()>;
    using LineHandler = std::function<void(const Line&)>;
    using BalloonHandler =
        std::function<void(int kind, const std::string& text, const std::string& title)>;

    // The log of the program. Its file is ConfigFolder() + "tavrel.log" until SetLogFile.
    static AppLog& Instance();

    AppLog();

    void Add(std::string_view message, int kind = 0, bool showBalloon = false,
             std::string_view title = {});

    // Handlers are called on the thread that adds the line, after the line is stored.
    void SetTimeFormatter(TimeFormatter formatter);
    void SetLineHandler(LineHandler handler);
    void SetBalloonHandler(BalloonHandler handler);
    void SetNotificationsDisabled(bool disabled);
    // Whether lines of kind kDebug are kept (setting "LogDebug"); off at first.
    void SetDebugEnabled(bool enabled);
    // "" writes no file.
    void SetLogFile(std::string path);

    std::vector<Line> Lines() const;
    // "14:03:07": the local time, 24-hour clock.
    static std::string DefaultTime();

private:
    void AppendToFile(const std::string& line);

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    TimeFormatter time_;
    LineHandler onLine_;
    BalloonHandler onBalloon_;
    bool notificationsDisabled_ = true;
    bool debug_ = false;
    std::string file_;
};

// Log(message, kind, showBalloon, title): a line in the program's log.
void Log(std::string_view message, int kind = 0, bool showBalloon = false,
         std::string_view title = {});
// A diagnostic line (kind AppLog::kDebug): only in the log, and only when debug lines are on.
void LogDebug(std::string_view message);

} // namespace tavrel
