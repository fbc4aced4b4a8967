/*
 * Maps a file read-only and stops a SIGBUS, raised when the file is cut short under the mapping,
 * from ending the process. Each mapping publishes its address range in a fixed table of slots. The
 * handler is installed once, with the first non-empty mapping; it finds the faulting range, lays
 * zero pages over the rest of it and sets the slot's Faulted flag, which Shortened() reads. When
 * every slot is taken, the file is read into a heap buffer instead.
 */
#include "platform/MappedFile.h"

#include "platform/Error.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

// Null unless a test sets it; the constructor calls it last, after the descriptor is closed.
void (*g_mappedFileHook)(const std::string& path) = nullptr;

namespace {

// The mapped ranges the SIGBUS handler answers for. A slot is free while Start is 0; End is
// written before Start, so the handler never pairs a new Start with an old End.
struct Range {
    std::atomic<std::uintptr_t> Start{0};
    std::atomic<std::uintptr_t> End{0};
    std::atomic<bool> Faulted{false};
};
// Mappings beyond this many at once are read into memory instead.
constexpr int kRanges = 256;
Range g_ranges[kRanges];
struct sigaction g_previous {};
std::uintptr_t g_pageSize = 4096;
std::once_flag g_installed;

// Example with 4096-byte pages, Start 0x10000, End 0x13000 and a fault at 0x11234: the pages from
// 0x11000 up to End become anonymous zero pages. Returning retries the read, which now gets zeros;
// bytes before that page stay the file's.
void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Range& r : g_ranges) {
        const std::uintptr_t start = r.Start.load(std::memory_order_acquire);
        const std::uintptr_t end = r.End.load(std::memory_order_acquire);
        if (start == 0 || addr < start || addr >= end)
            continue;
        // Zero pages from the faulting one to the end of the range: the read goes on.
        const std::uintptr_t page = addr & ~(g_pageSize - 1);
        void* p = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p != MAP_FAILED) {
            r.Faulted.store(true, std::memory_order_release);
            return;
        }
        // The zero pages could not be mapped, so the fault goes on as one outside every range.
        break;
    }
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // The access runs again on return and ends the process as it would have without us.
    ::signal(SIGBUS, SIG_DFL);
}

void InstallHandler() {
    g_pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
}

// Returns the first free slot's index, or -1 when all kRanges slots are in use. Faulted is cleared
// before publishing, so a flag left by the slot's previous mapping cannot mark the new one
// shortened.
int TakeRange(const void* data, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    for (int i = 0; i < kRanges; ++i) {
        std::uintptr_t expected = 0;
        if (g_ranges[i].Start.load(std::memory_order_relaxed) != 0)
            continue;
        // End first: Start publishes the slot.
        g_ranges[i].Faulted.store(false, std::memory_order_relaxed);
        g_ranges[i].End.store(start + size, std::memory_order_release);
        if (g_ranges[i].Start.compare_exchange_strong(expected, start, std::memory_order_acq_rel))
            return i;
    }
    return -1;
}

} // namespace

MappedFile::MappedFile(const std::string& path, bool populate, std::uint64_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        ThrowSystemError("Cannot read \"" + path + "\"", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        ThrowSystemError("Cannot read \"" + path + "\"", err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error("Cannot read \"" + path + "\": not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        throw Error("\"" + path + "\" is damaged: " + std::to_string(st.st_size) +
                    " bytes, more than such a file holds");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // A 100 MiB file asked to populate is mapped lazily, because it is over kPopulateBytes.
    populate = populate && size_ <= kPopulateBytes;
    // An empty file gets no mapping and no slot: data_ stays null and Bytes() is empty.
    if (size_ > 0) {
        std::call_once(g_installed, InstallHandler);
        void* p =
            ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
        if (p == MAP_FAILED) {
            int err = errno;
            ::close(fd);
            size_ = 0;
            ThrowSystemError("Cannot read \"" + path + "\"", err);
        }
        slot_ = TakeRange(p, size_);
        if (slot_ < 0) {
            // No place in the handler's table: the bytes are read instead (a file shortened
            // meanwhile gives fewer).
            ::munmap(p, size_);
            copy_.reset(new char[size_]);
            std::size_t got = 0;
            // Retries on EINTR and stops at end of file or on an error; size_ then becomes what
            // was read.
            while (got < size_) {
                ssize_t n = ::pread(fd, copy_.get() + got, size_ - got, static_cast<off_t>(got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            size_ = got;
            data_ = copy_.get();
        } else {
            ::madvise(p, size_, MADV_SEQUENTIAL);
            data_ = p;
        }
    }
    ::close(fd);
    if (g_mappedFileHook != nullptr)
        g_mappedFileHook(path);
}

// The slot is freed before munmap, so the handler stops answering for addresses that munmap gives
// back and that a later mapping may reuse.
MappedFile::~MappedFile() {
    if (slot_ >= 0) {
        g_ranges[slot_].Start.store(0, std::memory_order_release);
        ::munmap(data_, size_);
    }
}

bool MappedFile::Shortened() const {
    return slot_ >= 0 && g_ranges[slot_].Faulted.load(std::memory_order_acquire);
}

} // namespace tavrel
