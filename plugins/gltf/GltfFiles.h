#pragma once

// File access of the glTF reader and writer.
//
// Everything a glTF file names (buffers, images) is outside input. A
// FileAccess answers only for regular files inside the model's own folder
// (after symbolic links are resolved), each at most maxFileBytes long and
// together at most maxTotalBytes; URIs with a scheme (http:, file://host/,
// ...) are never fetched. The first refusal is kept as a message for the
// user. InstallFileAccess hands these rules to tinygltf as its file-system
// callbacks, so tinygltf never opens anything else.

#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class TinyGLTF;
}

namespace gltfplug {

class FileAccess {
  public:
    // folder: the model's folder (made absolute and resolved here).
    explicit FileAccess(const std::string& folder);

    const std::string& Folder() const { return folder_; }

    // The resolved path of uri (percent-decoded already) when it names a
    // regular file inside the folder within the size caps; "" otherwise,
    // with the reason kept in Problem() unless a reason is already kept.
    std::string Resolve(const std::string& uri);
    // Reads a file Resolve accepted, counting it against the total.
    bool Read(const std::string& resolved, std::vector<unsigned char>& out);

    const std::string& Problem() const { return problem_; }

    uint64_t maxFileBytes = 1ull << 30;
    uint64_t maxTotalBytes = 1ull << 31;

  private:
    void Refuse(const std::string& why);

    std::string folder_;
    std::string problem_;
    uint64_t readSoFar_ = 0;
};

// Installs the access rules as tinygltf's file-system callbacks; paths are
// never expanded (no "~", no variables).
void InstallFileAccess(tinygltf::TinyGLTF& loader, FileAccess& access);

// "%41" -> "A"; malformed escapes stay as written.
std::string PercentDecode(const std::string& uri);
// A relative URI reference for a file name: bytes outside the unreserved set
// and "/" are percent-encoded.
std::string PercentEncode(const std::string& name);

// A file name made from a material's name: no folders (slashes become "_"),
// no control characters, no leading dots or spaces, at most 100 bytes (never
// cutting a UTF-8 sequence); fallback when nothing is left.
std::string SafeFileStem(const std::string& name, const std::string& fallback);

// Writes bytes to folder/stem + ext, or to stem-2 + ext, stem-3 + ext, ...
// when that name is taken by a file with other contents; a file that already
// holds exactly these bytes is reused. The file appears complete or not at
// all (written to a temporary file, synced, then moved to a name that no file
// holds, never replacing one). Returns the path, or "" with errno's text in
// error when the folder cannot be written.
std::string WriteNewFile(const std::string& folder, const std::string& stem, const std::string& ext,
                         const std::vector<unsigned char>& bytes, std::string& error);

// The image kind of encoded bytes by their signature: "image/png",
// "image/jpeg", "image/webp", or "" for anything else. Width and height from
// the header when it shows them (else 0).
std::string SniffImage(const unsigned char* bytes, size_t size, uint32_t& width, uint32_t& height);

// The extension (".png", ".jpg", ".webp") of a kind SniffImage returns.
std::string ImageExtension(const std::string& mime);

}  // namespace gltfplug
