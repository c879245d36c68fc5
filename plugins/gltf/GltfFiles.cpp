/*
 * Gives tinygltf its file-system callbacks and holds the helpers that name, write and recognise
 * image files. A path built by tinygltf is turned back into its URI, passes FileAccess::Resolve,
 * which finds the real location and tests it against the folder and the size cap, and is then read
 * by FileAccess::Read, which checks the opened file again. The first refusal stays in problem_ for
 * the caller to show. WriteNewFile works without a FileAccess: it writes a temporary file once and
 * then looks for a free name for it.
 */
#include "plugins/gltf/GltfFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiny_gltf.h>

#include <cerrno>
#include <cstring>

#include "plugins/gltf/GltfStrings.h"

namespace gltfplug {

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// realpath follows symbolic links and removes "..", and it fails for a path that does not exist,
// so an empty result means that the file is missing or cannot be reached. The buffer it allocates
// is freed here.
std::string Resolved(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (r == nullptr) return std::string();
    std::string out(r);
    ::free(r);
    return out;
}

// The part of a path tinygltf built from the model's folder and a URI.
bool UriOf(const FileAccess& access, const std::string& path, std::string& uri) {
    // The prefix matches because ReadGltf passes Folder() to tinygltf as the base folder: with
    // "/data/m", the path "/data/m/tex/a.png" gives the URI "tex/a.png".
    const std::string prefix = access.Folder() + "/";
    if (!StartsWith(path, prefix)) return false;
    uri = path.substr(prefix.size());
    return true;
}

bool FsExists(const std::string& path, void* user) {
    auto* access = static_cast<FileAccess*>(user);
    std::string uri;
    // tinygltf also tries the process's working folder: never answered.
    if (!UriOf(*access, path, uri)) return false;
    // A refusal here also leaves its reason in the FileAccess, which ReadGltf prefers to
    // tinygltf's own text.
    return !access->Resolve(uri).empty();
}

std::string FsExpand(const std::string& path, void*) {
    return path;
}

bool FsRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* access = static_cast<FileAccess*>(user);
    std::string uri;
    const std::string resolved = UriOf(*access, path, uri) ? access->Resolve(uri) : std::string();
    if (resolved.empty() || !access->Read(resolved, *out)) {
        if (err != nullptr) *err += access->Problem();
        return false;
    }
    return true;
}

bool FsWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err != nullptr) *err += "writing through the reader is not allowed";
    return false;
}

// Compares in pieces of 64 KiB once the sizes match, so a file of another length is not read at
// all. A file that cannot be opened or read counts as different, and WriteNewFile goes on to
// another name.
bool SameContents(const std::string& path, const std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == bytes.size();
    std::vector<unsigned char> buf(1 << 16);
    size_t at = 0;
    while (same && at < bytes.size()) {
        const ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), bytes.size() - at));
        if (n <= 0 || std::memcmp(buf.data(), bytes.data() + at, static_cast<size_t>(n)) != 0) {
            same = false;
            break;
        }
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return same;
}

uint32_t Be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

FileAccess::FileAccess(const std::string& folder) {
    folder_ = Resolved(folder.empty() ? std::string(".") : folder);
    if (folder_.empty()) folder_ = folder;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

void FileAccess::Refuse(const std::string& why) {
    if (problem_.empty()) problem_ = why;
}

std::string FileAccess::Resolve(const std::string& uri) {
    if (uri.empty()) {
        Refuse(FormatGltfText(kStrUriMissing, {uri}));
        return std::string();
    }
    std::string path = uri;
    // A scheme: letters, digits, "+", "-", "." up to a ":".
    size_t colon = 0;
    while (colon < uri.size() && (std::isalnum(static_cast<unsigned char>(uri[colon])) || uri[colon] == '+' ||
                                  uri[colon] == '-' || uri[colon] == '.'))
        ++colon;
    // The first character must be a letter, so "1:2.bin" stays a file name, while "a:b.bin" has
    // the scheme "a" and is refused below.
    if (colon > 0 && colon < uri.size() && uri[colon] == ':' &&
        std::isalpha(static_cast<unsigned char>(uri[0]))) {
        std::string scheme = uri.substr(0, colon);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "file") {
            Refuse(FormatGltfText(kStrUriExternal, {uri}));
            return std::string();
        }
        path = uri.substr(colon + 1);
        if (StartsWith(path, "//")) {
            const size_t slash = path.find('/', 2);
            const std::string host =
                path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && host != "localhost") {
                Refuse(FormatGltfText(kStrUriExternal, {uri}));
                return std::string();
            }
            path = slash == std::string::npos ? std::string() : path.substr(slash);
        }
    }
    const std::string candidate = !path.empty() && path[0] == '/' ? path : folder_ + "/" + path;
    const std::string resolved = Resolved(candidate);
    if (resolved.empty()) {
        // A missing file that would lie outside is still named as outside.
        if (path.find("..") != std::string::npos || (!path.empty() && path[0] == '/'))
            Refuse(FormatGltfText(kStrUriOutside, {uri}));
        else
            Refuse(FormatGltfText(kStrUriMissing, {uri}));
        return std::string();
    }
    // The test runs on the resolved path, so a link or ".." that leads out of the folder shows.
    // The added "/" keeps "/data/model2/a.bin" from passing for the folder "/data/model".
    if (!StartsWith(resolved, folder_ + "/")) {
        Refuse(FormatGltfText(kStrUriOutside, {uri}));
        return std::string();
    }
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Refuse(FormatGltfText(kStrUriNotRegular, {uri}));
        return std::string();
    }
    if (static_cast<uint64_t>(st.st_size) > maxFileBytes) {
        Refuse(FormatGltfText(kStrUriTooLarge, {uri, std::to_string(maxFileBytes)}));
        return std::string();
    }
    return resolved;
}

bool FileAccess::Read(const std::string& resolved, std::vector<unsigned char>& out) {
    // Non-blocking, so that a file swapped for a pipe since Resolve never
    // waits; fstat then refuses it.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Refuse(FormatGltfText(kStrUriMissing, {resolved}));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Refuse(FormatGltfText(kStrUriNotRegular, {resolved}));
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The sum covers the files read so far: with the default caps, a file of 0.6 GiB after 1.5 GiB
    // already read is within the 1 GiB per file but not within the 2 GiB in total.
    if (size > maxFileBytes || readSoFar_ + size > maxTotalBytes) {
        ::close(fd);
        Refuse(FormatGltfText(kStrUriTooLarge, {resolved, std::to_string(maxFileBytes)}));
        return false;
    }
    out.resize(static_cast<size_t>(size));
    size_t at = 0;
    while (at < out.size()) {
        const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(at);
    readSoFar_ += at;
    return true;
}

void InstallFileAccess(tinygltf::TinyGLTF& loader, FileAccess& access) {
    tinygltf::FsCallbacks fs{};
    fs.FileExists = &FsExists;
    fs.ExpandFilePath = &FsExpand;
    fs.ReadWholeFile = &FsRead;
    fs.WriteWholeFile = &FsWrite;
    // Only the pointer is handed over, so access must outlive the loader's use of the callbacks.
    fs.user_data = &access;
    loader.SetFsCallbacks(fs);
}

std::string PercentDecode(const std::string& uri) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        // Both digits must lie inside the string: "%4" at the end is copied as it is, and so is
        // "%zz", whose digits hex refuses with -1.
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int hi = hex(uri[i + 1]);
            const int lo = hex(uri[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += uri[i];
    }
    return out;
}

std::string PercentEncode(const std::string& name) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string SafeFileStem(const std::string& name, const std::string& fallback) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) continue;
        // Slashes are replaced before leading dots are stripped: "../a/b" becomes ".._a_b" and
        // then "_a_b".
        out += c == '/' || c == '\\' ? '_' : static_cast<char>(c);
    }
    size_t lead = 0;
    while (lead < out.size() && (out[lead] == '.' || out[lead] == ' ')) ++lead;
    out.erase(0, lead);
    if (out.size() > 100) {
        // out[cut] is the first byte to go. While it is a UTF-8 continuation byte (10xxxxxx) the
        // cut moves back: for a three-byte character at 99 to 101 it goes from 100 to 99, and the
        // whole character is dropped.
        size_t cut = 100;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? fallback : out;
}

std::string WriteNewFile(const std::string& folder, const std::string& stem, const std::string& ext,
                         const std::vector<unsigned char>& bytes, std::string& error) {
    std::string temp;
    int fd = -1;
    // The temporary file is made at the first free name and kept through later rounds, so the
    // bytes are written once however many names turn out taken. After stem-1000 the call gives up
    // with the text of EEXIST.
    for (int n = 1; n <= 1000; ++n) {
        const std::string path =
            folder + "/" + stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ext;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (SameContents(path, bytes)) {
                if (!temp.empty()) ::unlink(temp.c_str());
                return path;
            }
            continue;
        }
        if (temp.empty()) {
            // The temporary file has to lie in the target folder, since rename and link work only
            // within one file system.
            std::string pattern = folder + "/.ovimage-XXXXXX";
            fd = ::mkstemp(pattern.data());
            if (fd < 0) {
                error = std::strerror(errno);
                return std::string();
            }
            temp = pattern;
            size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                at += static_cast<size_t>(w);
            }
            const bool ok = at == bytes.size() && ::fsync(fd) == 0;
            // Saved at once, because fchmod and close can change errno before the message is made.
            // When it is 0, the text of EIO is used.
            const int saved = errno;
            ::fchmod(
                fd, 0644 & ~[] {
                    // mkstemp makes the file private to its owner; the mode becomes what an
                    // ordinary new file would get, 0644 less the umask, so 0600 under 077. The
                    // umask can be read only by setting it, so it is put back at once.
                    const mode_t m = ::umask(0);
                    ::umask(m);
                    return m;
                }());
            ::close(fd);
            if (!ok) {
                ::unlink(temp.c_str());
                error = std::strerror(saved != 0 ? saved : EIO);
                return std::string();
            }
        }
        // Moves the file only to a free name: an existing file is never
        // replaced, also when one appears meanwhile.
        int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        // Where renameat2 or its flag is not supported, link does the same job: it too fails with
        // EEXIST on a taken name. The temporary name is then removed, leaving one name for the
        // file.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = ::link(temp.c_str(), path.c_str());
            if (rc == 0) ::unlink(temp.c_str());
        }
        if (rc == 0) {
            // Syncing the folder makes the new name itself last through a crash; failing to do so
            // is not an error here.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return path;
        }
        if (errno != EEXIST) {
            error = std::strerror(errno);
            ::unlink(temp.c_str());
            return std::string();
        }
    }
    if (!temp.empty()) ::unlink(temp.c_str());
    error = std::strerror(EEXIST);
    return std::string();
}

std::string SniffImage(const unsigned char* b, size_t size, uint32_t& width, uint32_t& height) {
    width = height = 0;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(b, kPng, 8) == 0) {
        // A PNG starts with its IHDR chunk: the type at byte 12, then width and height as
        // big-endian numbers at 16 and 20.
        if (size >= 24 && std::memcmp(b + 12, "IHDR", 4) == 0) {
            width = Be32(b + 16);
            height = Be32(b + 20);
        }
        return "image/png";
    }
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        // Walks the segments after the two-byte start marker until a frame header gives the size.
        size_t at = 2;
        while (at + 4 <= size && b[at] == 0xFF) {
            const unsigned char marker = b[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const size_t len = (size_t{b[at + 2]} << 8) | b[at + 3];
            // C4, C8 and CC lie in the range of the frame headers but mark other segments.
            const bool sof =
                marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof && at + 9 <= size) {
                height = (uint32_t{b[at + 5]} << 8) | b[at + 6];
                width = (uint32_t{b[at + 7]} << 8) | b[at + 8];
                break;
            }
            if (len < 2) break;
            // The length counts its own two bytes but not the marker's two: a segment of length 16
            // at 2 puts the next marker at 20.
            at += 2 + len;
        }
        return "image/jpeg";
    }
    if (size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        if (size >= 30 && std::memcmp(b + 12, "VP8X", 4) == 0) {
            // Stored less one, in 24 bits each: the bytes FF 03 00 are 1023 and mean 1024.
            width = 1 + (uint32_t{b[24]} | (uint32_t{b[25]} << 8) | (uint32_t{b[26]} << 16));
            height = 1 + (uint32_t{b[27]} | (uint32_t{b[28]} << 8) | (uint32_t{b[29]} << 16));
        } else if (size >= 30 && std::memcmp(b + 12, "VP8 ", 4) == 0) {
            // The low 14 bits are the size, the upper two a scaling hint.
            width = (uint32_t{b[26]} | (uint32_t{b[27]} << 8)) & 0x3FFF;
            height = (uint32_t{b[28]} | (uint32_t{b[29]} << 8)) & 0x3FFF;
        } else if (size >= 25 && std::memcmp(b + 12, "VP8L", 4) == 0) {
            const uint32_t bits =
                uint32_t{b[21]} | (uint32_t{b[22]} << 8) | (uint32_t{b[23]} << 16) | (uint32_t{b[24]} << 24);
            width = (bits & 0x3FFF) + 1;
            height = ((bits >> 14) & 0x3FFF) + 1;
        }
        return "image/webp";
    }
    return std::string();
}

std::string ImageExtension(const std::string& mime) {
    if (mime == "image/png") return ".png";
    if (mime == "image/jpeg") return ".jpg";
    if (mime == "image/webp") return ".webp";
    return std::string();
}

}  // namespace gltfplug
