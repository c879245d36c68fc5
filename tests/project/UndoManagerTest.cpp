// The undo history: groups, redo, cancel, discard, the memory limit and the
// command texts.

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/KernelHooks.h"
#include "project/UndoManager.h"

namespace {

// The model the actions change: one integer, and a log of what happened.
struct Model {
    int value = 0;
    std::vector<std::string> log;
};

// Sets the value; remembers before (at creation) and after (at Finish).
class SetAction : public UndoAction {
  public:
    // Creating the action also performs the change. The initialiser reads the old value before the
    // body overwrites it, so creating an action at all alters the model, whether or not it is
    // recorded.
    SetAction(Model& m, int v, uint32_t mem = 10) : model(m), before(m.value), size(mem) { model.value = v; }
    // The log entry makes the moment of deletion visible, which is how the tests check who owns an
    // action.
    ~SetAction() override { model.log.push_back("destroy"); }
    void Finish() override {
        // This reads the model as it stands when the group closes, not the value this action set.
        // In a group setting 1, 2 and 3, all three actions remember 3.
        after = model.value;
        model.log.push_back("finish " + std::to_string(after));
    }
    void Undo(uint8_t cancelled) override {
        // Undo and cancel restore the same value. The flag only picks the word in the log, so that
        // tests can tell them apart.
        model.value = before;
        model.log.push_back(cancelled ? "cancel" : "undo");
    }
    void Redo() override {
        model.value = after;
        model.log.push_back("redo");
    }
    uint32_t MemoryUse() const override { return size; }

  private:
    Model& model;
    int before;
    int after = 0;
    uint32_t size;
};

class UndoManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterProgramStrings();
        // One mebibyte is far above what the ordinary tests record, so groups are dropped for
        // their size only where a test lowers the limit.
        history.memoryLimit = 1u << 20;
        // UndoAdd and UndoIsRecording take no history argument, so this history has to be
        // installed before they can reach it.
        history.Install();
    }
    // One group of one or more value changes.
    void Command(const char* name, std::initializer_list<int> values, uint32_t mem = 10) {
        history.Begin();
        for (int v : values) {
            // The check comes before the constructor because creating a SetAction already changes
            // the model.
            if (UndoIsRecording()) UndoAdd(new SetAction(model, v, mem));
        }
        history.End(String(name));
    }
    // The whole observable state at once.
    void Check(int value, uint16_t position, uint32_t groups, const char* undoText, const char* redoText) {
        // Check is called many times in a test and its failures all point into this function. The
        // trace adds the expected value, which tells the calls apart.
        SCOPED_TRACE(std::string("value ") + std::to_string(value));
        EXPECT_EQ(model.value, value);
        EXPECT_EQ(history.position, position);
        EXPECT_EQ(history.GroupCount(), groups);
        EXPECT_STREQ(history.GetMenuText(kCmdUndo).CStr(), undoText);
        EXPECT_STREQ(history.GetMenuText(kCmdRedo).CStr(), redoText);
        // No group may be left open by the operation before the check.
        EXPECT_EQ(history.recording, 0);
    }

    // Declared before the history and so destroyed after it. Actions hold a reference to the model
    // and write to its log when deleted, so it has to outlive them.
    Model model;
    UndoManager history;
};

TEST_F(UndoManagerTest, DoUndoRedoWalksTheGroupsInOrder) {
    Check(0, 0, 0, "Undo", "Redo");
    Command("Move Gizmo", {1, 2});
    Check(2, 1, 1, "Undo Move Gizmo", "Redo");
    Command("Select Faces", {5});
    Check(5, 2, 2, "Undo Select Faces", "Redo");
    history.Undo();
    // The position counts the groups in effect. At 1 of 2, undo names the group just below the
    // position and redo the one just above.
    Check(2, 1, 2, "Undo Move Gizmo", "Redo Select Faces");
    history.Undo();
    Check(0, 0, 2, "Undo", "Redo Move Gizmo");
    history.Undo();  // nothing left: no change
    Check(0, 0, 2, "Undo", "Redo Move Gizmo");
    history.Redo();
    Check(2, 1, 2, "Undo Move Gizmo", "Redo Select Faces");
    history.Redo();
    Check(5, 2, 2, "Undo Select Faces", "Redo");
}

TEST_F(UndoManagerTest, ActionsOfAGroupUndoLastFirstAndFinishInOrder) {
    Command("Move Gizmo", {1, 2, 3});
    EXPECT_EQ(model.log, (std::vector<std::string>{"finish 3", "finish 3", "finish 3"}));
    model.log.clear();
    history.Undo();
    // The actions remember 0, 1 and 2 as their old values. Undoing them last to first ends at 0,
    // while first to last would stop at 2.
    EXPECT_EQ(model.value, 0);  // the first action's "before" was applied last
    history.Redo();
    EXPECT_EQ(model.value, 3);
}

TEST_F(UndoManagerTest, AnEmptyCommandAfterUndoDropsTheRedoListAndAddsNothing) {
    Command("A", {1});
    Command("B", {2});
    history.Undo();
    history.Begin();
    history.End(String("Nothing"));
    // Position 1 with a count of 1 shows that B is gone and that the empty group took no place in
    // the list.
    Check(1, 1, 1, "Undo A", "Redo");
}

TEST_F(UndoManagerTest, CancelTakesTheOpenGroupBackAndRecordsNothing) {
    Command("A", {1});
    history.Begin();
    UndoAdd(new SetAction(model, 7));
    UndoAdd(new SetAction(model, 8));
    history.Cancel();
    // The old values are 1 and 7, so cancelling backwards goes from 8 to 7 to 1.
    Check(1, 1, 1, "Undo A", "Redo");
    EXPECT_EQ(model.log.back(), "destroy");
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "cancel"), 2);
}

TEST_F(UndoManagerTest, DiscardKeepsTheChangesWithoutAHistoryEntry) {
    history.Begin();
    UndoAdd(new SetAction(model, 4));
    history.Discard();
    Check(4, 0, 0, "Undo", "Redo");
    EXPECT_FALSE(UndoIsRecording());
}

TEST_F(UndoManagerTest, ClearDropsTheOpenGroupAndTheHistory) {
    Command("A", {1});
    history.Begin();
    UndoAdd(new SetAction(model, 2));
    history.Clear();
    Check(2, 0, 0, "Undo", "Redo");
    // Without a group actions are not kept.
    UndoAdd(new SetAction(model, 3));
    // UndoAdd takes over the action even when it cannot keep it, and deletes it at once. The
    // caller must not use or delete the pointer afterwards.
    EXPECT_EQ(model.log.back(), "destroy");
}

TEST_F(UndoManagerTest, BeginWithAGroupOpenDropsTheOldGroupUnclosed) {
    history.Begin();
    UndoAdd(new SetAction(model, 1));
    history.Begin();
    UndoAdd(new SetAction(model, 2));
    history.End(String("B"));
    Check(2, 1, 1, "Undo B", "Redo");
    history.Undo();
    EXPECT_EQ(model.value, 1);  // the dropped group's change stays
}

TEST_F(UndoManagerTest, UndoAndRedoWaitWhileAGroupIsOpen) {
    Command("A", {1});
    history.Begin();
    EXPECT_FALSE(history.CanUndo());
    // With a group open this call does nothing, so A stays in effect. Closing the empty group
    // makes A available to undo again.
    history.Undo();
    EXPECT_EQ(model.value, 1);
    history.End(String("Empty"));
    EXPECT_TRUE(history.CanUndo());
}

TEST_F(UndoManagerTest, MemoryLimitDropsTheOldestGroups) {
    // Each group: 44 + 4 + 100 = 148 bytes; a limit of 400 keeps two.
    history.memoryLimit = 400;
    Command("A", {1}, 100);
    Command("B", {2}, 100);
    Command("C", {3}, 100);
    EXPECT_EQ(history.GroupCount(), 2u);
    // The position moves down with the dropped group. Two groups need 296 bytes, while a third
    // would bring the total to 444.
    EXPECT_EQ(history.position, 2);
    EXPECT_STREQ(history.GroupAt(0)->name.CStr(), "B");
    history.Undo();
    history.Undo();
    // B remembered 1 as its old value. With A dropped from the history, its change can no longer
    // be taken back.
    EXPECT_EQ(model.value, 1);
    EXPECT_FALSE(history.CanUndo());
}

TEST_F(UndoManagerTest, AGroupLargerThanTheLimitSurvivesAlone) {
    history.memoryLimit = 100;
    Command("A", {1}, 10);
    Command("Huge", {2}, 5000);
    // Huge counts 44 + 4 + 5000 = 5048 bytes, so A is dropped, but the newest group is kept
    // although it exceeds the limit by itself.
    EXPECT_EQ(history.GroupCount(), 1u);
    EXPECT_EQ(history.position, 1);
    history.Undo();
    EXPECT_EQ(model.value, 1);
}

TEST_F(UndoManagerTest, GroupMemoryCountsHeaderActionsAndTheirBytes) {
    UndoGroup group;
    group.actions.push_back(new SetAction(model, 1, 100));
    group.actions.push_back(new SetAction(model, 2, 36));
    // The sum is a header of 44, 4 for each of two actions, and 100 + 36 reported by the actions:
    // 188.
    EXPECT_EQ(group.MemoryUse(), 44u + 8u + 136u);
}

TEST_F(UndoManagerTest, NamesComeFromTheStringTable) {
    history.Begin();
    UndoAdd(new SetAction(model, 1));
    // The typed number selects the overload that looks the name up by its identifier instead of
    // taking a text.
    history.End(uint16_t{10773});
    EXPECT_STREQ(history.GetMenuText(kCmdUndo).CStr(), "Undo Move Gizmo");
    EXPECT_STREQ(history.GetStatusText(kCmdUndo).CStr(), "Undo the last action (Move Gizmo)");
    EXPECT_STREQ(history.GetStatusText(kCmdRedo).CStr(), "Redo the last undone action");
    history.Undo();
    EXPECT_STREQ(history.GetStatusText(kCmdRedo).CStr(), "Redo the last undone action (Move Gizmo)");
    EXPECT_STREQ(history.GetStatusText(kCmdUndo).CStr(), "Undo the last action");
}

TEST_F(UndoManagerTest, SystemLimitIsAQuarterOfTheMachinesMemory) {
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    // A unit of zero would turn the whole product into zero, so it counts as one byte.
    const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    // Swap when the machine has any, else the physical memory.
    const uint64_t total = info.totalswap != 0 ? info.totalswap * unit : info.totalram * unit;
    // The limit is held in 32 bits. A total of 32 GiB has a quarter of 8 GiB, which is cut to the
    // largest 32-bit value.
    const uint64_t expected = std::min<uint64_t>(total / 4, UINT32_MAX);
    EXPECT_EQ(UndoManager::SystemMemoryLimit(), expected);
}

}  // namespace
