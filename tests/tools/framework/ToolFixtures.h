#pragma once

// Fixtures of the tool framework tests: a viewport that records what the
// registry tells it, a tool that records every call, a window platform and
// a key-state source the test sets, and a project fixture that empties the
// registry, the tool manager's current tool and the history around each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/UndoManager.h"
#include "project/Viewport.h"
#include "render/RenderFixtures.h"
#include "tools/InputRouter.h"
#include "tools/Tool.h"
#include "tools/ToolManager.h"
#include "tools/ToolViews.h"

namespace tooltest {

using Log = std::vector<std::string>;

class FakeViewport : public Viewport {
  public:
    explicit FakeViewport(uint32_t k, Log* log = nullptr) : kind(k), log(log) {}
    uint32_t GetKind() const override { return kind; }
    bool Create() override {
        Record("Create");
        return createResult;
    }
    void Destroy() override { Record("Destroy"); }
    void OnActivate(bool active) override {
        Record(active ? "Activate" : "Deactivate");
        Viewport::OnActivate(active);
    }
    bool Notify(uint32_t code, uintptr_t) override {
        Record("Notify " + std::to_string(code));
        return code == handledCode;
    }
    void Record(const std::string& s) {
        if (log != nullptr) log->push_back(s);
    }
    uint32_t kind;
    Log* log;
    bool createResult = true;
    uint32_t handledCode = 0xFFFF;
};

// Records "<name> <call> x,y m<mods>".
class RecordingTool : public Tool {
  public:
    RecordingTool(const char* n, Log& l) : name(n), log(l) {}
    bool CanUse(Viewport*) override { return usable; }
    void GetName(Viewport*, String& out) override { out = name.c_str(); }
    void GetDescription(Viewport*, uint16_t modifiers, String& out) override {
        out = (name + " m" + std::to_string(modifiers)).c_str();
    }
    void SetActive(bool value) override {
        Tool::SetActive(value);
        log.push_back(name + (value ? " on" : " off"));
    }
    void OnHover(Viewport*, const Point2i& p, uint16_t m) override { Put("hover", p, m); }
    void OnButtonDown(Viewport*, const Point2i& p, uint16_t m) override { Put("down", p, m); }
    void OnDrag(Viewport*, const Point2i& p, uint16_t m) override { Put("drag", p, m); }
    void OnButtonUp(Viewport*, const Point2i& p, uint16_t m) override { Put("up", p, m); }
    void OnCancel(Viewport*) override { log.push_back(name + " cancel"); }

    void Put(const char* what, const Point2i& p, uint16_t m) {
        log.push_back(name + " " + what + " " + std::to_string(p.x) + "," + std::to_string(p.y) + " m" +
                      std::to_string(m));
    }
    std::string name;
    Log& log;
    bool usable = true;
};

class FakePlatform : public InputPlatform {
  public:
    void StartModifierPoll() override { polling = true; }
    void StopModifierPoll() override { polling = false; }
    bool IsInActiveWindow() override { return inActiveWindow; }
    bool CursorInClient(Point2i& p) override {
        p = cursor;
        return cursorInside;
    }
    void ShowCursor(uint16_t id) override { cursors.push_back(id); }
    bool polling = false;
    bool inActiveWindow = true;
    bool cursorInside = true;
    Point2i cursor{5, 6};
    std::vector<uint16_t> cursors;
};

class FakeKeys : public KeyStateSource {
  public:
    KeyState Read() override { return state; }
    KeyState state;
};

// Every test starts and ends with no viewport, no current tool of the
// program's manager and an empty history.
class ToolTest : public rendertest::RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        SetProjectViews(&toolViews);
        Reset();
    }
    void TearDown() override {
        Reset();
        RenderTest::TearDown();
    }
    static void Reset() {
        InputRouter::CancelDragInProgress();
        ToolViews().CloseAllViewports();
        TheToolManager().SetCurrentTool(nullptr);
        TheUndoManager().Clear();
    }
    ToolViews toolViews;
};

}  // namespace tooltest
