/*
 * Helpers that put a 3DS file through Format3ds and make the result easy to compare. Bytes are
 * written into a TempDir, Import3dsFile opens and reads the file, and the Imported it returns owns
 * what the reader allocated. Flatten and Shape turn the node tree into plain lists. Paths handed
 * out by a TempDir are good only while it lives, since its destructor deletes the folder.
 */
#pragma once

// Reading and writing 3DS files through the format object in tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/HierObject.h"
#include "kernel/UVMesh.h"
#include "plugins/3ds/Format3ds.h"

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zembra-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable copy that ends in a null
        // byte.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() {
        // With an error code a failed removal is not thrown; an exception leaving a destructor
        // would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string p = File(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr) << p;
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }

  private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, because a char could not tell the byte 0xFF from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            out.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return out;
}

// What ReadObject handed back; owns it.
struct Imported {
    bool opened = false;
    bool read = false;
    std::unique_ptr<GeomObject> object;
    std::unique_ptr<UVMesh> uvs;
    std::vector<LayerImportInfo> layers;

    // Null both when nothing was read and when the object has no node tree.
    HierObject* Hier() const {
        return object && object->IsSubClassOf(kHierObjectClassID) ? static_cast<HierObject*>(object.get())
                                                                  : nullptr;
    }
    // The cast is unchecked: call this only once object is known to be set and to be a TriObject.
    const TriMesh& Mesh() const { return *static_cast<TriObject*>(object.get())->mesh; }
};

// OpenFile and ReadObject on a fresh format object, asking for layers unless
// told otherwise.
inline Imported Import3dsFile(const std::string& path, bool wantLayers = true) {
    Imported r;
    Format3ds format;
    r.opened = format.OpenFile(String(path.c_str()));
    if (!r.opened) {
        return r;
    }
    GeomObject* object = nullptr;
    UVMesh* uvs = nullptr;
    // These starting values also serve the call without layers: the loop copies nothing and
    // delete[] gets null.
    uint32_t count = 0;
    LayerImportInfo* layers = nullptr;
    r.read = wantLayers ? format.ReadObject(&object, &uvs, &count, &layers)
                        : format.ReadObject(&object, &uvs, nullptr, nullptr);
    // Ownership is taken even if ReadObject failed, so a partial result is not leaked.
    r.object.reset(object);
    r.uvs.reset(uvs);
    for (uint32_t i = 0; i < count; ++i) {
        r.layers.push_back(layers[i]);
    }
    delete[] layers;
    return r;
}

// Depth-first list of a node tree with each node's depth.
inline std::vector<std::pair<const HierObjNode*, int>> Flatten(const HierObjNode* root) {
    std::vector<std::pair<const HierObjNode*, int>> out;
    std::vector<std::pair<const HierObjNode*, int>> stack = {{root, 0}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        out.emplace_back(n, d);
        // Children are pushed last to first, so the first one is popped next: a root with children
        // A and C, where A has child B, gives root 0, A 1, B 2, C 1.
        for (uint32_t i = n->NumChildren(); i-- > 0;) {
            stack.emplace_back(n->GetChild(i), d + 1);
        }
    }
    return out;
}

// Depth-first "depth:name" of every node below the root.
inline std::vector<std::string> Shape(const Imported& r) {
    std::vector<std::string> out;
    for (auto [n, d] : Flatten(r.Hier()->root)) {
        if (d > 0) {
            out.push_back(std::to_string(d) + ":" + n->name.CStr());
        }
    }
    return out;
}

inline void ExpectNear(const Point3f& a, const Point3f& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
