/*
 * Turns a finished layer stack or set of maps into the JSON manifest and binary side file that
 * Blender reads. Both public writers work in the same order: arrays go through SideFile, which
 * hands back byte offsets, those offsets are put into a JSON body, the side file is committed, and
 * the manifest is written last. The order matters because the manifest names the side file and
 * points into it. Exceptions for file errors and exhausted memory are caught in the two writers
 * and become a false result with a reason.
 */
#include "plugins/links/blender/BlenderResult.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kernel/AtomicFile.h"
#include "kernel/BitArray.h"
#include "kernel/FStream.h"
#include "plugin/PluginInterface.h"

namespace {

// Length of the valid UTF-8 sequence at s (0 when invalid).
size_t Utf8Length(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    size_t n;
    uint32_t min;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n > left) return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for n = 2, 3 or 4.
    // For C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Well-formed bits are not enough: this refuses code points written longer than needed (C0 80
    // decodes to 0, below the minimum of 0x80), those past the Unicode range, and UTF-16
    // surrogates such as ED A0 80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string Number(double v) {
    // JSON has no literal for NaN or infinity, so either would make the whole manifest unparsable.
    // A NaN opacity does get this far, since std::clamp returns it unchanged.
    if (!std::isfinite(v)) v = 0.0;
    char buf[32];
    // to_chars ignores the locale, so the decimal separator is always a point. It writes no
    // terminator, hence the explicit end. A float widened to double shows its exact neighbour:
    // 0.1f comes out as 0.10000000149011612.
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
}

// Writes arrays into the side file and remembers their offsets. The file is
// written under a temporary name in the same folder and renamed into place,
// so a reader never sees half of it and a failure leaves the earlier one.
// It is not synced to disk: it is a hand-over to Blender, read within
// seconds, and the manifest written after it is the commit point.
class SideFile {
  public:
    explicit SideFile(const std::string& path) : target(path) {
        std::string pattern = path + ".XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw FException(FException::kOSError, errno);
        // mkstemp is needed only to reserve a unique name; the stream opens the file again by that
        // name.
        close(fd);
        temp = pattern;
        file.Open(String(temp.c_str()), FStream::kWrite);
    }
    ~SideFile() {
        // A non-empty temp means Commit did not finish, so each early return or exception after
        // construction removes the partial file here.
        if (!temp.empty()) unlink(temp.c_str());
    }
    // A copy would share the temporary name, and the first of the two destroyed would delete the
    // file under the other.
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    // The six corner coordinates of every face; false when uv does not cover
    // numFaces faces or an index leaves its array. Gathered in blocks, each
    // written whole.
    bool WriteUVs(const UVMesh& uv, uint32_t numFaces, uint64_t& offset) {
        if (uv.numTFaces < numFaces || (numFaces != 0 && (uv.tFaces == nullptr || uv.tVerts == nullptr)))
            return false;
        // Taken before anything is written, so it is where this array starts. With 2 faces per
        // layer and a mask on layer 0, the coordinates start at 0, the mask at 48 and layer 1 at
        // 50: arrays follow each other without padding.
        offset = written;
        constexpr uint32_t kBlock = 1u << 16;
        if (!buffer) buffer = std::make_unique<float[]>(size_t{kBlock} * 6);
        // 100000 faces go out as blocks of 65536 and 34464. A bad index in a later block returns
        // false after earlier blocks were written, so the caller must then abandon the file
        // instead of committing it.
        for (uint32_t first = 0; first < numFaces; first += kBlock) {
            const uint32_t n = std::min(kBlock, numFaces - first);
            float* out = buffer.get();
            uint32_t worst = 0;
            for (uint32_t f = first; f < first + n; ++f) {
                const TriFace& t = uv.tFaces[f];
                worst = std::max({worst, t.v[0], t.v[1], t.v[2]});
                // Has to come before the corners are read below, as the indices are used on tVerts
                // directly.
                if (worst >= uv.numTVerts) return false;
                for (int k = 0; k < 3; ++k) {
                    const Point2f& p = uv.tVerts[t.v[k]];
                    *out++ = p.x;
                    *out++ = p.y;
                }
            }
            Put(buffer.get(), n * 24u);
        }
        return true;
    }

    // One byte per face. Faces past the end of the bit array count as not affected: 10 bits for 12
    // faces give two trailing zeros.
    void WriteMask(const BitArray& faces, uint32_t numFaces, uint64_t& offset) {
        offset = written;
        std::vector<uint8_t> bytes(numFaces);
        for (uint32_t f = 0; f < numFaces; ++f) bytes[f] = f < faces.GetSize() ? faces[f] : 0;
        Put(bytes.data(), numFaces);
    }
    void Commit() {
        file.Close();
        // No manifest refers to an earlier side file (a request's manifest
        // is removed when it arrives and written only after this), so it is
        // removed first: replacing a file by rename makes ext4 start writing
        // the new one back at once, which costs as much as a sync.
        unlink(target.c_str());
        if (rename(temp.c_str(), target.c_str()) != 0) throw FException(FException::kOSError, errno);
        // Cleared only once the rename has succeeded; this is what tells the destructor to leave
        // the file alone.
        temp.clear();
    }

  private:
    // All writes must go through here, because the offsets given out are right only while written
    // matches the bytes sent.
    void Put(const void* data, uint32_t bytes) {
        file.WriteBlock(data, bytes);
        written += bytes;
    }
    std::string target, temp;
    FStream file;
    std::unique_ptr<float[]> buffer;
    // 64 bits wide although a single block is limited to 32: at 24 bytes a face, 200 million faces
    // already take 4.8 GB.
    uint64_t written = 0;
};

// Keeps the request's order, which the "mesh" numbers in a map result index into. No meshes gives
// "[]".
std::string MeshesJson(const LinkedRequest& request) {
    std::string s = "[";
    for (size_t i = 0; i < request.meshes.size(); ++i) {
        const BlenderRequestMesh& m = request.meshes[i];
        if (i != 0) s += ",";
        s += "\n    {\"name\": " + JsonQuote(m.name) + ", \"uvMap\": " + JsonQuote(m.uvName) +
             ", \"firstFace\": " + std::to_string(m.firstFace) +
             ", \"faceCount\": " + std::to_string(m.faceCount) + "}";
    }
    return s + "]";
}

// withSide: the manifest names the side file (null when nothing was written).
void WriteManifest(const LinkedRequest& request, const std::string& body, bool withSide) {
    const std::string data = withSide ? JsonQuote(request.SideName()) : "null";
    const std::string text =
        "{\n  \"format\": \"orvana-blender-result\",\n  \"version\": 1,\n  \"data\": " + data +
        ",\n  \"faces\": " + std::to_string(request.numFaces) + ",\n  \"meshes\": " + MeshesJson(request) +
        ",\n" + body + "\n}\n";
    AtomicFile out(String(request.ManifestPath().c_str()));
    out.Stream().WriteBlock(text.data(), static_cast<uint32_t>(text.size()));
    out.Commit();
}

std::string ErrorText(const FException& e, const std::string& path) {
    String text;
    e.GetErrorMsg(text, path.c_str(), 1);
    return text.CStr();
}

}  // namespace

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            const size_t n = Utf8Length(s + i, size - i);
            // Only one byte is skipped, so reading picks up again at the next possible lead byte:
            // C3 41 becomes U+FFFD and "A", while a cut-off E2 82 becomes two U+FFFD.
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text, i, n);
                i += n;
            }
        }
    }
    return out + "\"";
}

bool WriteLayerResult(const LinkedRequest& request, uint32_t numLayers, const LinkLayerData* layers,
                      std::string& why) {
    if (numLayers == 0 || layers == nullptr) {
        why = "There are no layers to send.";
        return false;
    }
    const uint32_t numFaces = request.numFaces;
    // Names the file being worked on for the error text. It lives outside the try block so that
    // the handler can read it, and moves on to the manifest's path once the side file is
    // committed.
    std::string path = request.SidePath();
    try {
        SideFile side(path);
        std::string body = "  \"kind\": \"layers\",\n  \"layers\": [";
        for (uint32_t i = 0; i < numLayers; ++i) {
            const LinkLayerData& layer = layers[i];
            uint64_t uvOffset = 0;
            if (layer.uv == nullptr || !side.WriteUVs(*layer.uv, numFaces, uvOffset)) {
                why = "The coordinates of layer \"" + std::string(layer.name.CStr()) +
                      "\" do not fit the model that Blender sent.";
                return false;
            }
            std::string mask = "null";
            // A mask is written only when some face is left out, either by a clear bit or by an
            // array shorter than the model. Otherwise "mask" stays null, which stands for all
            // faces.
            if (layer.faces.GetSize() < numFaces || layer.faces.NumberSetRange(0, numFaces) != numFaces) {
                uint64_t maskOffset = 0;
                side.WriteMask(layer.faces, numFaces, maskOffset);
                mask = "{\"offset\": " + std::to_string(maskOffset) +
                       ", \"faces\": " + std::to_string(numFaces) + "}";
            }
            // The alpha is named by its file: the texture itself when the
            // layer uses the texture's own channel, empty for none.
            const char* alpha = layer.alphaInTexture != 0 ? layer.texFile.CStr() : layer.alphaFile.CStr();
            body += std::string(i != 0 ? "," : "") + "\n    {\"name\": " + JsonQuote(layer.name.CStr()) +
                    ", \"texture\": " + JsonQuote(layer.texFile.CStr()) + ", \"alpha\": " + JsonQuote(alpha) +
                    ", \"opacity\": " + Number(std::clamp(layer.opacity, 0.0f, 1.0f)) +
                    ", \"tileU\": " + (layer.tileU ? "true" : "false") +
                    ", \"tileV\": " + (layer.tileV ? "true" : "false") +
                    ",\n     \"uv\": {\"offset\": " + std::to_string(uvOffset) +
                    ", \"faces\": " + std::to_string(numFaces) + "}, \"mask\": " + mask + "}";
        }
        body += "]";
        // Must precede the manifest, which refers to the side file by its final name.
        side.Commit();
        path = request.ManifestPath();
        WriteManifest(request, body, true);
    } catch (const FException& e) {
        why = ErrorText(e, path);
        return false;
    } catch (const std::bad_alloc&) {
        why = "There is not enough memory to write the layers.";
        return false;
    }
    return true;
}

bool WriteMapResult(const LinkedRequest& request, const UVMesh* uvs, const std::vector<std::string>& files,
                    std::string& why) {
    // A single file is accepted whatever the number of meshes; with 3 meshes, 1 or 3 files pass
    // and 2 are refused.
    if (files.empty() || (files.size() != 1 && files.size() != request.meshes.size())) {
        why = "The maps do not match the meshes that Blender sent.";
        return false;
    }
    std::string path = request.SidePath();
    try {
        std::string uv = "null";
        // Without uvs no side file is created, and both "uv" here and "data" in the manifest are
        // null.
        if (uvs != nullptr) {
            SideFile side(path);
            uint64_t offset = 0;
            if (!side.WriteUVs(*uvs, request.numFaces, offset)) {
                why = "The map's coordinates do not fit the model that Blender sent.";
                return false;
            }
            side.Commit();
            uv = "{\"offset\": " + std::to_string(offset) +
                 ", \"faces\": " + std::to_string(request.numFaces) + "}";
        }
        std::string body = "  \"kind\": \"map\",\n  \"uv\": " + uv + ",\n  \"maps\": [";
        for (size_t i = 0; i < files.size(); ++i) {
            // -1 marks a map for the whole model. A lone file gets it even if the request has just
            // one mesh, so index 0 appears only when there are several files.
            const std::string mesh = files.size() == 1 ? "-1" : std::to_string(i);
            body += std::string(i != 0 ? "," : "") + "\n    {\"file\": " + JsonQuote(files[i]) +
                    ", \"mesh\": " + mesh + "}";
        }
        body += "]";
        path = request.ManifestPath();
        WriteManifest(request, body, uvs != nullptr);
    } catch (const FException& e) {
        why = ErrorText(e, path);
        return false;
    } catch (const std::bad_alloc&) {
        why = "There is not enough memory to write the map's coordinates.";
        return false;
    }
    return true;
}
