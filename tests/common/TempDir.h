#pragma once

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it,
// whatever permissions a test left on it.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testutil {

class TempDir {
  public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ovtest-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
            std::filesystem::remove_all(path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

}  // namespace testutil
