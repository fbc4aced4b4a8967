#include "platform/MappedFile.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

MappedFile::MappedFile(const std::string& path) {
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
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            int err = errno;
            ::close(fd);
            size_ = 0;
            ThrowSystemError("Cannot read \"" + path + "\"", err);
        }
        ::madvise(p, size_, MADV_SEQUENTIAL);
        data_ = p;
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
}

} // namespace tavrel
