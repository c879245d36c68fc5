#pragma once

// What the windowed-program tests share: one QApplication for the process
// (created in main, contexts shared as in the program) and a fixture that
// starts the application object with scripted prompts, the build's plug-ins
// and a settings file of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <memory>
#include <string>

#include "app/OrvanaApp.h"
#include "common/ScriptedUI.h"
#include "common/TempDir.h"

class ShellTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Starts the program over the scripted UI; the config's empty fields
    // take the build's folder, the name "OVStudio" and a temporary settings
    // file.
    bool Start(StartupConfig config = {}, const QStringList& files = {});
    void Stop();

    // Lets queued events run.
    static void Pump(int ms = 50);

    std::string SettingsFile() const { return temp.File("settings.conf"); }

    testutil::TempDir temp;
    std::unique_ptr<ScriptedUI> ui = std::make_unique<ScriptedUI>();
    std::unique_ptr<COrvanaApp> app;
};

// The text of a string-table entry.
std::string ResText(uint16_t id);
