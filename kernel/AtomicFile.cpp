#include "kernel/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kernel/LinkChain.h"

namespace {

constexpr int kNameAttempts = 100;
constexpr size_t kMaxBaseInTempName = 200;  // leaves room under NAME_MAX for the suffix

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name in the target's folder that no other writer uses: pid, a counter
// and the clock, retried with kCreateNew on collision.
std::string TempNameFor(const std::string& folder, const std::string& base, int attempt) {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long tag =
        (static_cast<unsigned long>(getpid()) << 20) ^ static_cast<unsigned long>(now.tv_nsec) ^
        (static_cast<unsigned long>(counter.fetch_add(1)) << 8) ^ static_cast<unsigned long>(attempt);
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".%08lx.tmp", tag & 0xFFFFFFFFul);
    const std::string shortBase =
        base.size() > kMaxBaseInTempName ? base.substr(0, kMaxBaseInTempName) : base;
    return (folder == "/" ? std::string() : folder) + "/." + shortBase + suffix;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // best effort: the rename has already happened
    ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(const String& target_) {
    std::string path = target_.CStr();
    if (path.empty() || path.back() == '/') throw FException(FException::kBadFilename);

    // Follow the whole chain of links, also to a file that does not exist
    // yet, so that the file the last link names is written (in its own
    // folder) and every link survives. A loop is refused before anything is
    // created.
    std::string resolved;
    if (const int error = ResolveLinkChain(path, resolved)) throw FException(FException::kOSError, error);
    path = resolved;
    struct stat info;
    mode_t keepMode = 0;
    bool exists = false;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw FException(FException::kOSError, EISDIR);
        // A read-only file is not silently replaced.
        if (access(path.c_str(), W_OK) != 0) throw FException(FException::kOSError, errno);
        exists = true;
        keepMode = info.st_mode & 07777;
    }

    const std::string folder = FolderOf(path);
    const std::string base = BaseOf(path);
    for (int attempt = 0;; ++attempt) {
        const std::string name = TempNameFor(folder, base, attempt);
        try {
            stream.Open(name.c_str(), FStream::kRead | FStream::kWrite | FStream::kCreateNew);
            tempName = name.c_str();
            break;
        } catch (const FException& e) {
            if (e.code != FException::kFileExists || attempt + 1 >= kNameAttempts) throw;
        }
    }
    if (exists) chmod(tempName.CStr(), keepMode);
    target = path.c_str();
}

AtomicFile::~AtomicFile() {
    if (!committed) Abandon();
}

void AtomicFile::Commit() {
    if (committed) return;
    if (!stream.IsOpen()) throw FException(FException::kNotOpen);
    try {
        stream.Flush();
        stream.Close();
        if (rename(tempName.CStr(), target.CStr()) != 0) throw FException(FException::kOSError, errno);
    } catch (...) {
        Abandon();
        throw;
    }
    committed = true;
    SyncFolder(FolderOf(target.CStr()));
}

void AtomicFile::Abandon() {
    if (stream.IsOpen()) {
        try {
            stream.Close();
        } catch (...) {
        }
    }
    if (!tempName.IsEmpty()) {
        unlink(tempName.CStr());
        tempName.Clear();
    }
}
