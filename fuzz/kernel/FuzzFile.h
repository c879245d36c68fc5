#pragma once

// A scratch file that each fuzz input is written to, so that the readers see
// it through the real file stream (mapped and unmapped).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzfile {

// A fresh file in memory (/dev/shm) where there is one, else under /tmp,
// removed at exit. Keep the result in a static.
inline std::string MakeScratch(const char* tag) {
    static std::vector<std::string> made;
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    std::string p = std::string(folder) + tag + "-XXXXXX";
    const int fd = mkstemp(p.data());
    if (fd < 0) abort();
    close(fd);
    if (made.empty()) {
        atexit([] {
            for (const std::string& f : made) unlink(f.c_str());
        });
    }
    made.push_back(p);
    return p;
}

inline void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

}  // namespace fuzzfile
