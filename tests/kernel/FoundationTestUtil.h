#pragma once

// Small helpers of the foundation tests: a temporary folder, whole-file
// reads and writes, and running a step without root's rights.

#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace ftest {

class TempDir {
  public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ovkernel-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (path_.empty()) return;
        chmod(path_.c_str(), 0700);
        nftw(
            path_.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) {
                chmod(p, 0700);
                return remove(p);
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Names of the entries of the folder, sorted, for "nothing left behind" checks.
    std::string Listing() const {
        std::string out;
        FILE* ls = popen(("ls -A '" + path_ + "'").c_str(), "r");
        if (ls == nullptr) return out;
        char buf[256];
        while (fgets(buf, sizeof(buf), ls) != nullptr) out += buf;
        pclose(ls);
        return out;
    }

  private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs step in a child process that has given up root's rights (as user
// "nobody" when the tests run as root), so that permission checks apply.
// Returns the step's result, or -1 when the child did not exit normally.
inline int RunUnprivileged(const std::function<int()>& step) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(250);
        _exit(step());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Switches the process to a decimal-comma locale for one test and back.
class DecimalCommaLocale {
  public:
    DecimalCommaLocale() {
        const char* old = setlocale(LC_ALL, nullptr);
        saved_ = old != nullptr ? old : "C";
        active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() { setlocale(LC_ALL, saved_.c_str()); }
    bool Active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace ftest
