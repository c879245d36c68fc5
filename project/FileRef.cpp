/*
 * Turns a file path into an absolute and relative pair for a project file, and finds the file
 * again from that pair. Writing goes through StorableRelative, which checks lengths and calls
 * MakeRelativePath before the first string goes out. ResolveFileRef later tries the relative path,
 * the absolute one and the project's own folder in turn. The path arithmetic works on backslash
 * text split into drive, folder and name, and its results are turned to forward slashes for the
 * file system. No state is kept between calls.
 */
#include "project/FileRef.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/StreamIO.h"

namespace {

// Paths are taken apart in the stored form: backslash separators.
std::string ToStored(const char* path) {
    std::string s(path);
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

std::string ToNative(const std::string& stored) {
    std::string s(stored);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    return s;
}

struct SplitPath {
    std::string drive;   // "C:", "\\server" or empty
    std::string folder;  // starts and ends with "\" (just "\" for the root); may be empty
    std::string name;    // file name with extension
};

SplitPath Split(const std::string& path) {
    // "C:\Maps\wood.bmp" splits into "C:", "\Maps\" and "wood.bmp"; "C:wood.bmp" has an empty
    // folder. Drive, folder and name joined again give the input.
    SplitPath out;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        out.drive = path.substr(0, 2);
        pos = 2;
    } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // A network path: the server name belongs to the drive.
        size_t end = path.find('\\', 2);
        if (end == std::string::npos) end = path.size();
        out.drive = path.substr(0, end);
        pos = end;
    }
    const size_t lastSep = path.rfind('\\');
    // In a bare "\\server" the last backslash (index 1) lies inside the drive, before pos (8).
    // Without this test the folder length would wrap below zero.
    if (lastSep != std::string::npos && lastSep >= pos) {
        out.folder = path.substr(pos, lastSep + 1 - pos);
        out.name = path.substr(lastSep + 1);
    } else {
        out.name = path.substr(pos);
    }
    return out;
}

bool SameDrive(const std::string& a, const std::string& b) {
    // Only ASCII letters are folded, so "c:" equals "C:". Folder names are compared exactly in
    // MakeRelativePath.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Takes the first component off a folder "\a\b\" (leaving "\b\"); false
// when only the root backslash is left.
bool TakeComponent(std::string& folder, std::string& component) {
    if (folder.size() < 2 || folder[0] != '\\') return false;
    const size_t next = folder.find('\\', 1);
    if (next == std::string::npos) return false;
    component = folder.substr(1, next - 1);
    // The backslash at next stays, so the rest still starts with one and can be passed in again.
    folder.erase(0, next);
    return true;
}

size_t CountComponents(const std::string& folder) {
    // Counts the backslashes after the leading one: "\b\c\" gives 2 and "\" gives 0.
    size_t n = 0;
    for (size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] == '\\') ++n;
    }
    return n;
}

std::string Ups(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "..\\";
    return s;
}

bool Exists(const std::string& nativePath, int& firstError) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) == 0) return true;
    const int err = errno;
    // ENOENT and ENOTDIR just mean the file is not there. Any other error is kept, the earliest
    // one only, so that ResolveFileRef can report it after all its attempts.
    if (err != ENOENT && err != ENOTDIR && firstError == 0) firstError = err;
    return false;
}

}  // namespace

String MakeRelativePath(const String& file, const String& projectFile) {
    // Strips the common leading folders, then climbs out of what is left of the project's folder
    // and down into the file's. For a project in "\p\a\" and the file "\p\maps\wood.bmp", "p" is
    // dropped from both, "a" and "maps" differ, and the result is "..\maps\wood.bmp".
    if (file.IsEmpty() || projectFile.IsEmpty()) return String();
    const SplitPath q = Split(ToStored(projectFile.CStr()));
    const SplitPath p = Split(ToStored(file.CStr()));
    if (!SameDrive(q.drive, p.drive)) return String();

    // An empty folder counts as the root, so that the "." below is always followed by a backslash.
    std::string projFolder = q.folder.empty() ? "\\" : q.folder;
    std::string fileFolder = p.folder.empty() ? "\\" : p.folder;
    std::string rel;
    for (;;) {
        std::string projComp, fileComp;
        if (!TakeComponent(projFolder, projComp)) {
            // The project folder is used up, so the file lies in it or beneath it: "\Maps\" gives
            // ".\Maps\".
            rel = "." + fileFolder;
            break;
        }
        if (!TakeComponent(fileFolder, fileComp)) {
            // The extra 1 stands for projComp, which has already been taken off projFolder.
            rel = Ups(1 + CountComponents(projFolder));
            break;
        }
        if (projComp != fileComp) {
            // fileComp was taken off too and must be put back before the rest of the file's
            // folder.
            rel = Ups(1 + CountComponents(projFolder)) + fileComp + fileFolder;
            break;
        }
    }
    rel += p.name;
    return String(rel.c_str());
}

bool ResolveRelativePath(const String& relative, const String& projectFile, String& resolved) {
    const std::string r = ToStored(relative.CStr());
    if (r.size() < 2 || r[0] != '.') {
        resolved = relative;
        return true;
    }
    const SplitPath q = Split(ToStored(projectFile.CStr()));
    std::string folder = q.folder;
    if (folder.size() <= 1) return false;  // a project in a root folder
    std::string rest;
    if (r[1] == '\\') {
        rest = r.substr(2);
    } else {
        rest = r;
        while (rest.size() >= 3 && rest[0] == '.' && rest[1] == '.' && rest[2] == '\\') {
            rest.erase(0, 3);
            // Cut the folder back to its previous backslash.
            if (folder.size() < 2) return false;
            // The search starts before the trailing backslash, so "\a\b\" is cut to "\a\". At "\"
            // the size test above has already refused a further step.
            const size_t prev = folder.rfind('\\', folder.size() - 2);
            if (prev == std::string::npos) return false;
            folder.erase(prev + 1);
        }
        // Dots are accepted only as leading "..\" steps; "..\.\x" leaves ".\x" here and is
        // refused.
        if (!rest.empty() && rest[0] == '.') return false;
    }
    resolved = String(ToNative(q.drive + folder + rest).c_str());
    return true;
}

namespace {

// A path the stored form would cut is never written: the absolute one is
// refused, and a relative one too long (many "..\" steps) is stored empty,
// as for a file on another drive, leaving the absolute path to find it.
String StorableRelative(const String& path, const String& projectFile) {
    if (path.StoredUnits() > String::kMaxStoredUnits) throw FException(FException::kBadFilename);
    String relative = MakeRelativePath(path, projectFile);
    if (relative.StoredUnits() > String::kMaxStoredUnits) relative.Clear();
    return relative;
}

}  // namespace

void WriteFileRef(FStream& stream, const String& path, const String& projectFile) {
    if (path.IsEmpty()) {
        path.SaveOn(stream);
        return;
    }
    // Must come before the first SaveOn: it can throw, and the stream would then hold half a
    // reference.
    const String relative = StorableRelative(path, projectFile);
    path.SaveOn(stream);
    relative.SaveOn(stream);
}

void WriteFileRef(streamio::BlockWriter& out, const String& path, const String& projectFile) {
    if (path.IsEmpty()) {
        out.Str(path);
        return;
    }
    // Keeps the order and the empty-path rule of the stream overload; change the two together,
    // since ReadFileRef depends on both.
    const String relative = StorableRelative(path, projectFile);
    out.Str(path);
    out.Str(relative);
}

void ReadFileRef(FStream& stream, String& absolute, String& relative) {
    relative.Clear();
    absolute.RestoreFrom(stream);
    // An empty absolute path was written without a second string, so reading one here would
    // consume the data that follows.
    if (absolute.IsEmpty()) return;
    relative.RestoreFrom(stream);
}

void ResolveFileRef(const String& absolute, const String& relative, const String& projectFile,
                    String& result) {
    // Cleared before the inputs are read, so result must not be the same object as absolute or
    // relative.
    result.Clear();
    if (absolute.IsEmpty()) return;
    int firstError = 0;
    // The relative path goes first so that a moved or copied project finds the files that came
    // with it, even while the old absolute path still exists.
    if (!relative.IsEmpty()) {
        String resolved;
        if (ResolveRelativePath(relative, projectFile, resolved) && Exists(resolved.CStr(), firstError)) {
            result = resolved;
            return;
        }
    }
    if (Exists(absolute.CStr(), firstError)) {
        result = absolute;
        return;
    }
    // The file moved together with the project into the project's folder.
    const SplitPath q = Split(ToStored(projectFile.CStr()));
    const SplitPath a = Split(ToStored(absolute.CStr()));
    if (!a.name.empty()) {
        const std::string beside = ToNative(q.drive + q.folder + a.name);
        if (Exists(beside, firstError)) {
            result = String(beside.c_str());
            return;
        }
    }
    // Set before throwing, so a caller that catches the exception still has a path to show.
    result = absolute;
    if (firstError != 0) throw FException(FException::kOSError, firstError);
    throw FException(FException::kFileNotFound);
}
