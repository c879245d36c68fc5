// Reading a project file's model state into the model: the same outcome as
// the model resetting its face sets and reading itself, with the stored
// sets read into the storage the model already has.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "kernel/BitArray.h"
#include "kernel/FStream.h"
#include "kernel/StreamIO.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "project/ModelState.h"

namespace {

// A set of n bits with every k-th bit from `first` on set.
BitArray Pattern(uint32_t n, uint32_t first, uint32_t k) {
    // The loop sets first, first + k and so on below n, so Pattern(12, 1, 4) holds bits 1, 5 and
    // 9. k must not be 0, or the loop would never end.
    BitArray b(n);
    for (uint32_t i = first; i < n; i += k) b.Set(i);
    return b;
}

// The bytes follow the order in which the state is read: the hidden faces, a 32-bit count, then
// that many sets. The count is taken from `sets`, so it can differ from the number of layers a
// test reads with.
std::string StoredState(const BitArray& hidden, const std::vector<BitArray>& sets) {
    return fixtures::SaveBytes([&](FStream& s) {
        hidden.SaveOn(s);
        streamio::WriteU32(s, static_cast<uint32_t>(sets.size()));
        for (const BitArray& set : sets) set.SaveOn(s);
    });
}

// The streams a project file is read through: the document's, which reads
// the file, and a mapped one.
constexpr uint16_t kModes[] = {FStream::kRead | FStream::kSequential, FStream::kRead};

// A strip of numFaces triangles.
TriMesh* Strip(uint32_t numFaces) {
    std::vector<Point3f> verts(numFaces + 2);
    for (uint32_t i = 0; i < verts.size(); ++i) verts[i] = Point3f(float(i / 2), float(i % 2), 0.0f);
    std::vector<TriFace> faces(numFaces);
    for (uint32_t i = 0; i < numFaces; ++i) faces[i] = TriFace{{i, i + 1, i + 2}};
    return fixtures::MakeMesh(verts, faces);
}

// A model of numFaces faces (the cube for 12) whose selection, hidden faces
// and `held` face sets are set up alike for every model of a case.
std::unique_ptr<TriObject> Model(uint32_t held, uint32_t numFaces = 12) {
    auto model = std::make_unique<TriObject>(numFaces == 12 ? fixtures::Cube() : Strip(numFaces));
    model->mesh->faceSel = Pattern(numFaces, 0, 2);
    model->mesh->faceHidden = Pattern(numFaces, 1, 4);
    model->ResetAffectedFaces(held);
    for (uint32_t i = 0; i < held; ++i) model->SetAffectedFaces(i, Pattern(numFaces, i, 3));
    return model;
}

// Holds all that two reads are compared by. The selection is included although the stored bytes
// carry none, so a read that disturbs it on one side only is noticed.
struct Outcome {
    bool changed = false;
    FException::ExCode error = FException::kNoError;
    BitArray selection, hidden;
    std::vector<BitArray> sets;

    bool operator==(const Outcome& o) const {
        return changed == o.changed && error == o.error && selection == o.selection && hidden == o.hidden &&
               sets == o.sets;
    }
};

template <class Read>
Outcome ReadWith(TriObject& model, const std::string& bytes, Read read, uint16_t mode = FStream::kRead) {
    Outcome out;
    try {
        fixtures::RestoreBytes(
            bytes, [&](FStream& s) { out.changed = read(s); }, mode);
    } catch (const FException& e) {
        out.error = e.code;
    }
    out.selection = model.mesh->faceSel;
    out.hidden = model.mesh->faceHidden;
    for (uint32_t i = 0; i < model.numTex; ++i) out.sets.push_back(model.affected[i]);
    return out;
}

// What the model's own reading gives, and what RestoreModelState gives
// through either kind of stream.
void ExpectSameOutcome(const std::string& bytes, uint32_t held, uint32_t numLayers, const std::string& what,
                       uint32_t numFaces = 12) {
    auto reference = Model(held, numFaces);
    const Outcome expected = ReadWith(*reference, bytes, [&](FStream& s) {
        reference->ResetAffectedFaces(numLayers);
        return reference->RestoreFrom(s);
    });
    for (const uint16_t mode : kModes) {
        auto model = Model(held, numFaces);
        const Outcome actual = ReadWith(
            *model, bytes, [&](FStream& s) { return RestoreModelState(*model, s, numLayers); }, mode);
        EXPECT_TRUE(actual == expected) << what << ", stream mode " << mode;
        EXPECT_EQ(actual.sets.size(), numLayers) << what;
    }
}

TEST(ModelStateTest, ReadsLikeTheModelItselfWhateverSetsItHeld) {
    const BitArray hidden = Pattern(12, 3, 5);
    const std::vector<BitArray> three = {Pattern(12, 0, 1), Pattern(12, 1, 2), Pattern(12, 2, 7)};
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t numLayers;
    };
    const Case cases[] = {
        {"matching sets", StoredState(hidden, three), 3},
        {"fewer sets than layers", StoredState(hidden, {three[0], three[1]}), 3},
        {"more sets than layers", StoredState(hidden, three), 2},
        {"a set of another face count", StoredState(hidden, {three[0], Pattern(40, 0, 1), three[2]}), 3},
        {"hidden faces of another face count", StoredState(Pattern(50, 0, 3), three), 3},
        {"empty sets", StoredState(BitArray(), {BitArray(), BitArray(), BitArray()}), 3},
        {"no layers", StoredState(hidden, three), 0},
    };
    for (const Case& c : cases) {
        for (uint32_t held : {0u, 2u, 3u, 5u}) {
            ExpectSameOutcome(c.bytes, held, c.numLayers,
                              std::string(c.what) + ", model held " + std::to_string(held));
        }
    }
}

TEST(ModelStateTest, ATruncatedStateFailsWithTheModelsSetsFullAndItsHiddenFacesKept) {
    const std::string bytes = StoredState(Pattern(12, 3, 5), {Pattern(12, 0, 1), Pattern(12, 1, 2)});
    for (size_t n = 0; n < bytes.size(); ++n) {
        for (uint32_t held : {0u, 2u}) {
            ExpectSameOutcome(bytes.substr(0, n), held, 2, "prefix " + std::to_string(n));
            for (const uint16_t mode : kModes) {
                auto model = Model(held);
                const Outcome out = ReadWith(
                    *model, bytes.substr(0, n), [&](FStream& s) { return RestoreModelState(*model, s, 2); },
                    mode);
                EXPECT_EQ(out.error, FException::kUnexpectedEOF) << n;
                EXPECT_EQ(out.hidden, Pattern(12, 1, 4)) << n;
                ASSERT_EQ(out.sets.size(), 2u) << n;
                EXPECT_EQ(out.sets[1].NumberSet(), 12u) << n;
            }
        }
    }
}

// Sets larger than the stream's buffer, read in runs straight from the
// file: a set of another face count inside a run, and files cut inside a
// run, at a set's count and inside the hidden faces.
TEST(ModelStateTest, LargeSetsReadLikeTheModelItself) {
    constexpr uint32_t kFaces = 100000;  // 12.5 KB a set
    std::vector<BitArray> sets;
    for (uint32_t i = 0; i < 8; ++i) sets.push_back(Pattern(kFaces, i, 5 + i));
    const std::string matching = StoredState(Pattern(kFaces, 2, 9), sets);
    std::vector<BitArray> odd = sets;
    odd[3] = Pattern(kFaces / 2, 0, 3);
    const std::string oneOdd = StoredState(Pattern(kFaces, 2, 9), odd);
    const size_t each = 4 + kFaces / 8;
    const size_t cuts[] = {
        each / 2, each + 2, 2 * each + 4 + 100, 5 * each + 4, 6 * each + 4 + 7000, matching.size() - 1};
    for (uint32_t held : {0u, 5u, 8u}) {
        const std::string m = ", model held " + std::to_string(held);
        ExpectSameOutcome(matching, held, 8, "matching sets" + m, kFaces);
        ExpectSameOutcome(matching, held, 6, "more sets than layers" + m, kFaces);
        ExpectSameOutcome(oneOdd, held, 8, "a set of another face count" + m, kFaces);
        for (const size_t cut : cuts) {
            ExpectSameOutcome(matching.substr(0, cut), held, 8, "cut at " + std::to_string(cut) + m, kFaces);
        }
    }
}

// Moving past a state that no model takes ends where, and fails as, reading
// it into an empty object with one set per layer does (a failure ends the
// load, so where it leaves the stream does not count).
TEST(ModelStateTest, SkippingAStateMovesAndFailsLikeReadingItIntoAnEmptyObject) {
    const std::string whole =
        StoredState(Pattern(12, 3, 5), {Pattern(12, 0, 1), Pattern(40, 1, 2), BitArray()});
    std::vector<std::string> inputs = {StoredState(BitArray(), {}), whole + "trailing bytes",
                                       fixtures::U32(0) + fixtures::U32(0x40000000)};
    for (size_t n = 0; n < whole.size(); ++n) inputs.push_back(whole.substr(0, n));
    for (const std::string& bytes : inputs) {
        auto where = [&](auto read) {
            std::string out;
            fixtures::RestoreBytes(bytes, [&](FStream& s) {
                FException::ExCode code = FException::kNoError;
                try {
                    read(s);
                } catch (const FException& e) {
                    code = e.code;
                }
                out = std::to_string(code) +
                      (code == FException::kNoError ? "@" + std::to_string(s.GetPos()) : "");
            });
            return out;
        };
        const std::string expected = where([](FStream& s) {
            TriObject empty(new TriMesh(0, nullptr, 0, nullptr));
            empty.ResetAffectedFaces(2);
            empty.RestoreFrom(s);
        });
        for (const uint16_t mode : kModes) {
            std::string got;
            fixtures::RestoreBytes(
                bytes,
                [&](FStream& s) {
                    FException::ExCode code = FException::kNoError;
                    try {
                        SkipModelState(s);
                    } catch (const FException& e) {
                        code = e.code;
                    }
                    got = std::to_string(code) +
                          (code == FException::kNoError ? "@" + std::to_string(s.GetPos()) : "");
                },
                mode);
            EXPECT_EQ(got, expected) << bytes.size() << " bytes, mode " << mode;
        }
    }
}

TEST(ModelStateTest, StoredSetsGoIntoTheStorageTheModelAlreadyHas) {
    auto model = Model(2);
    const uint32_t* words0 = model->affected[0].GetWords();
    const uint32_t* words1 = model->affected[1].GetWords();
    const std::string bytes = StoredState(BitArray(12), {Pattern(12, 0, 5), Pattern(12, 4, 1)});
    for (const uint16_t mode : kModes) {
        ResetModelFaceSets(*model, 2);
        fixtures::RestoreBytes(
            bytes, [&](FStream& s) { EXPECT_FALSE(RestoreModelState(*model, s, 2)); }, mode);
        EXPECT_EQ(model->affected[0].GetWords(), words0);
        EXPECT_EQ(model->affected[1].GetWords(), words1);
        EXPECT_EQ(model->affected[1], Pattern(12, 4, 1));
    }

    // Resetting keeps the storage too.
    ResetModelFaceSets(*model, 2);
    EXPECT_EQ(model->affected[0].GetWords(), words0);
    EXPECT_EQ(model->affected[0].NumberSet(), 12u);
}

}  // namespace
