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

// A cube whose selection, hidden faces and `held` face sets are set up
// alike for every model of a case.
std::unique_ptr<TriObject> Cube(uint32_t held) {
    auto model = std::make_unique<TriObject>(fixtures::Cube());
    model->mesh->faceSel = Pattern(12, 0, 2);
    // These are bits 1, 5 and 9. The stored states use other patterns, such as 3 and 8, so a test
    // can tell kept hidden faces from ones that were read.
    model->mesh->faceHidden = Pattern(12, 1, 4);
    // The reset makes the `held` slots that the loop then fills. Each slot gets a different
    // pattern, so a set left over from before the read shows up in the comparison.
    model->ResetAffectedFaces(held);
    for (uint32_t i = 0; i < held; ++i) model->SetAffectedFaces(i, Pattern(12, i, 3));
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

// An FException is caught here so that the model can be inspected after a failed read as well.
// `changed` then stays false, because the assignment from `read` never happens. `read` must work
// on the same `model` that is passed in.
template <class Read>
Outcome ReadWith(TriObject& model, const std::string& bytes, Read read) {
    Outcome out;
    try {
        fixtures::RestoreBytes(bytes, [&](FStream& s) { out.changed = read(s); });
    } catch (const FException& e) {
        out.error = e.code;
    }
    out.selection = model.mesh->faceSel;
    out.hidden = model.mesh->faceHidden;
    for (uint32_t i = 0; i < model.numTex; ++i) out.sets.push_back(model.affected[i]);
    return out;
}

// What the model's own reading gives, and what RestoreModelState gives.
void ExpectSameOutcome(const std::string& bytes, uint32_t held, uint32_t numLayers, const char* what) {
    // Each side gets its own cube, built alike, so the first read cannot influence the second.
    auto reference = Cube(held);
    const Outcome expected = ReadWith(*reference, bytes, [&](FStream& s) {
        // The model's own reading needs its sets brought to the layer count first.
        // RestoreModelState takes the count as an argument instead.
        reference->ResetAffectedFaces(numLayers);
        return reference->RestoreFrom(s);
    });
    auto model = Cube(held);
    const Outcome actual =
        ReadWith(*model, bytes, [&](FStream& s) { return RestoreModelState(*model, s, numLayers); });
    EXPECT_TRUE(actual == expected) << what;
    // Checked apart from the equality, which would also hold if both sides had the same wrong
    // number of sets.
    EXPECT_EQ(actual.sets.size(), numLayers) << what;
}

TEST(ModelStateTest, ReadsLikeTheModelItselfWhateverSetsItHeld) {
    const BitArray hidden = Pattern(12, 3, 5);
    // The sets hold all 12 faces, the six odd ones, and faces 2 and 9, so sets stored in the wrong
    // slot would differ.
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
        // The counts lie below, at and above the layer counts of the cases, so slots have to be
        // added, kept and dropped. With seven cases this makes 28 comparisons.
        for (uint32_t held : {0u, 2u, 3u, 5u}) {
            ExpectSameOutcome(c.bytes, held, c.numLayers,
                              (std::string(c.what) + ", model held " + std::to_string(held)).c_str());
        }
    }
}

TEST(ModelStateTest, ATruncatedStateFailsWithTheModelsSetsFullAndItsHiddenFacesKept) {
    const std::string bytes = StoredState(Pattern(12, 3, 5), {Pattern(12, 0, 1), Pattern(12, 1, 2)});
    // n stops one short of the full size, so every prefix lacks at least the last byte. Prefix 0
    // is a stream that ends before the hidden faces.
    for (size_t n = 0; n < bytes.size(); ++n) {
        for (uint32_t held : {0u, 2u}) {
            ExpectSameOutcome(bytes.substr(0, n), held, 2, ("prefix " + std::to_string(n)).c_str());
            auto model = Cube(held);
            const Outcome out = ReadWith(*model, bytes.substr(0, n),
                                         [&](FStream& s) { return RestoreModelState(*model, s, 2); });
            EXPECT_EQ(out.error, FException::kUnexpectedEOF) << n;
            // Faces 1, 5 and 9 come from Cube(); the stored ones are 3 and 8. This holds even when
            // the cut lies in the last set, long after the hidden faces were readable, so they
            // must not be replaced before the whole state is in.
            EXPECT_EQ(out.hidden, Pattern(12, 1, 4)) << n;
            ASSERT_EQ(out.sets.size(), 2u) << n;
            // Only set 1 tells a reset from a read: its stored pattern has six faces and the one
            // from Cube() has four, so 12 means full. Set 0 is stored full and would look the same
            // either way.
            EXPECT_EQ(out.sets[1].NumberSet(), 12u) << n;
        }
    }
}

TEST(ModelStateTest, StoredSetsGoIntoTheStorageTheModelAlreadyHas) {
    auto model = Cube(2);
    // The word pointers are taken before the read. Two sets of 12 faces are held and two of 12 are
    // stored, so nothing has to grow and the addresses must stay the same.
    const uint32_t* words0 = model->affected[0].GetWords();
    const uint32_t* words1 = model->affected[1].GetWords();
    const std::string bytes = StoredState(BitArray(12), {Pattern(12, 0, 5), Pattern(12, 4, 1)});
    fixtures::RestoreBytes(bytes, [&](FStream& s) { EXPECT_FALSE(RestoreModelState(*model, s, 2)); });
    EXPECT_EQ(model->affected[0].GetWords(), words0);
    EXPECT_EQ(model->affected[1].GetWords(), words1);
    // The contents are checked as well, since unchanged pointers alone would also result from not
    // reading at all. The pattern is faces 4 to 11.
    EXPECT_EQ(model->affected[1], Pattern(12, 4, 1));

    // Resetting keeps the storage too.
    ResetModelFaceSets(*model, 2);
    EXPECT_EQ(model->affected[0].GetWords(), words0);
    EXPECT_EQ(model->affected[0].NumberSet(), 12u);
}

}  // namespace
