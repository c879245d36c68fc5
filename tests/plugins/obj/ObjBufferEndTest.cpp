// The reader's wide loads never reach past the end of the text: each text is
// placed so that it ends exactly where an inaccessible page begins (as a
// mapped file ends at its last page), and read on every path.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ObjReadAll.h"
#include "kernel/ParallelFor.h"

namespace {

// A text copied to the end of readable memory followed by a PROT_NONE page.
class GuardedText {
  public:
    explicit GuardedText(const std::string& text) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        readable = (text.size() + page - 1) / page * page;
        if (readable == 0) readable = page;
        size = readable + page;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base = static_cast<char*>(p);
        mprotect(base + readable, page, PROT_NONE);
        begin = base + readable - text.size();
        std::memcpy(begin, text.data(), text.size());
        mprotect(base, readable, PROT_READ);
        end = base + readable;
    }
    ~GuardedText() {
        if (base != nullptr) munmap(base, size);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    const char* Begin() const { return begin; }
    const char* End() const { return end; }

    bool ok() const { return base != nullptr; }

  private:
    char* base = nullptr;
    char* begin = nullptr;
    char* end = nullptr;
    size_t readable = 0;
    size_t size = 0;
};

// Positions, faces and texture vertices read from [begin, end), or the error.
std::string ReadRange(const char* begin, const char* end, uint64_t chunkBytes, uint64_t onePassFrom,
                      bool lineMasks) {
    quillo::ObjReader reader;
    if (chunkBytes != 0) reader.SetChunkBytes(chunkBytes);
    reader.SetLineMasks(lineMasks);
    reader.SetOnePassMinBytes(onePassFrom);
    try {
        reader.Read(begin, end, true);
    } catch (quillo::ErrorObj e) {
        return "error " + std::to_string(int(e));
    }
    std::unique_ptr<HierObject> model(reader.TakeModel());
    std::unique_ptr<UVMesh> uvs(reader.TakeUVs());
    const TriMesh& m = *model->mesh;
    std::string out = "ok ";
    objtest::AppendWord(out, m.numVerts);
    objtest::AppendWord(out, m.numFaces);
    objtest::AppendBytes(out, m.verts, m.numVerts);
    objtest::AppendBytes(out, m.faces, m.numFaces);
    if (uvs != nullptr) objtest::AppendBytes(out, uvs->tVerts, uvs->numTVerts);
    return out;
}

}  // namespace

TEST(ObjBufferEndTest, NoReadPastTheLastByteOnAnyPathOrAlignment) {
    const std::string body =
        "v 0 0 0\nv 1.5 0 0\nv 0 1.25 -3e2\nv 1234567 7654321.5 -0.000125\nvt 0.5 0.25\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1 2 4\n";
    // Each last statement ends the text without a line feed.
    const char* lastLines[] = {
        "v 1 2 3",
        "v 0.123456789 -98765.4321 1e-7",
        "vt 0.5 0.5",
        "vn 0 1 0",
        "f 1/1/1 2/2/1 3/3/1",
        "f 1//1 2//1 4//1",
        "f 1 2 3 4 2 1 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3",
        "f -1 -2 -3",
        "f 1 2 3 \\",
        "# a closing comment",
        "g last",
        "usemtl none",
        "v 1 2",
    };
    const uint32_t threadsBefore = GetWorkerThreadCount();
    for (const char* last : lastLines) {
        // Pad the front so the last line starts at every offset within 80
        // bytes of a page end, which is as far as a wide load reaches.
        for (size_t pad = 0; pad < 96; ++pad) {
            const std::string text = "#" + std::string(pad, 'x') + "\n" + body + last;
            const std::string expected =
                ReadRange(text.data(), text.data() + text.size(), 0, ~uint64_t{0}, false);
            GuardedText guarded(text);
            ASSERT_TRUE(guarded.ok());
            for (uint32_t threads : {1u, 4u}) {
                SetWorkerThreadCount(threads);
                for (uint64_t chunk : {uint64_t{0}, uint64_t{64}}) {
                    for (uint64_t onePass : {uint64_t{0}, ~uint64_t{0}}) {
                        EXPECT_EQ(ReadRange(guarded.Begin(), guarded.End(), chunk, onePass, true), expected)
                            << last << " pad " << pad << " threads " << threads << " chunk " << chunk
                            << " one pass from " << onePass;
                    }
                }
            }
        }
    }
    SetWorkerThreadCount(threadsBefore);
}
