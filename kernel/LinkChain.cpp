/*
 * Follows symbolic links one at a time, because realpath fails when the final name does not exist.
 * ResolveLinkChain replaces the path by each link's target until it meets a non-link or a missing
 * name. CanonicalTarget then resolves the folder of that end and puts the name back.
 */
#include "kernel/LinkChain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    std::string folder(cwd.data());
    return folder == "/" ? "/" + path : folder + "/" + path;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int ResolveLinkChain(const std::string& path, std::string& resolved) {
    std::string current = Absolute(path);
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            // A name that does not exist ends the chain: it is where a new
            // file goes. Anything else (a loop in a folder link, no access)
            // is an error.
            if (errno == ENOENT) break;
            return errno;
        }
        if (!S_ISLNK(info.st_mode)) break;
        // Tested before the link is read, so 40 links are followed and a 41st gives ELOOP.
        if (hops >= kMaxLinkHops) return ELOOP;
        // Some file systems report size 0 for a link, hence PATH_MAX. The extra byte reveals
        // truncation: readlink cuts silently, so a completely filled buffer may hold only part of
        // the target.
        std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= buffer.size()) return ENAMETOOLONG;
        const std::string target(buffer.data(), static_cast<size_t>(n));
        if (target.empty()) return ENOENT;
        if (target.front() == '/') {
            current = target;
        } else {
            // A relative target counts from the link's own folder, not the working folder:
            // /a/b/link to ../c becomes /a/b/../c.
            const std::string folder = FolderOf(current);
            current = (folder == "/" ? std::string() : folder) + "/" + target;
        }
    }
    resolved = current;
    return 0;
}

std::string CanonicalTarget(const std::string& path) {
    std::string end;
    if (ResolveLinkChain(path, end) != 0) end = Absolute(path);
    const std::filesystem::path p(end);
    const std::string name = p.filename().string();
    // "x/." or "x/..": the whole path is a folder reference.
    if (name.empty() || name == "." || name == "..") {
        if (char* real = realpath(end.c_str(), nullptr)) {
            std::string out(real);
            std::free(real);
            return out;
        }
        return p.lexically_normal().string();
    }
    if (char* real = realpath(FolderOf(end).c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        // An empty prefix for the root avoids a doubled slash: "/" and "x" give "/x".
        return (out == "/" ? std::string() : out) + "/" + name;
    }
    return p.lexically_normal().string();
}
