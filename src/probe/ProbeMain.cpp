// tavrel-probe: reads the details of files for a scan, apart from it.
//
//   tavrel-probe --socket FD   answer a scan's requests on the socket FD (see ProbeProtocol.h)
//   tavrel-probe FILE...       print each file's details line (and the thumbnail's size)

#include "probe/FileDetails.h"
#include "probe/ProbeServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--socket") == 0) {
        tavrel::LimitProbe();
        char* end = nullptr;
        long fd = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || fd < 0 || fd > 1 << 20) {
            std::fprintf(stderr, "tavrel-probe: not a descriptor: %s\n", argv[2]);
            return 2;
        }
        return tavrel::ServeProbeRequests(static_cast<int>(fd));
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: tavrel-probe FILE...\n"
                             "       tavrel-probe --socket FD\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "tavrel-probe: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        const char* slash = std::strrchr(argv[i], '/');
        tavrel::FileDetails d = tavrel::ReadFileDetails(fd, slash ? slash + 1 : argv[i], true);
        ::close(fd);
        std::printf("%s: %s", argv[i], d.Line.c_str());
        if (!d.Thumbnail.empty())
            std::printf(" [thumbnail %zu bytes]", d.Thumbnail.size());
        std::printf("\n");
    }
    return status;
}
