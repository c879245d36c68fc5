#pragma once

// What the windowed-program tests share: one QApplication for the process
// (created in main, contexts shared as in the program) and a fixture that
// starts the application object with scripted prompts, the build's plug-ins
// and a settings file of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/OrvanaApp.h"
#include "common/ScriptedUI.h"
#include "common/TempDir.h"

class ModelViewport;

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

// The whole screen, saved as name in the build's artifacts folder.
QImage GrabScreen(const char* name);

// The display pixel of the model point (x, y, 0), worked out from the
// viewport's camera on its own (perspective or orthographic).
QPoint ModelPlanePixel(const ModelViewport& view, float x, float y);

// The image plug-in's PNG format (0 when no plug-in writes PNG).
uint32_t PngFormatId();

// The square over [-1, 1]^2 facing +Z, two faces.
extern const char* const kSquareObj;

// Writes the model (OBJ text) and a size x size image of one colour (raster
// byte order: blue, green, red) into the folder, opens the image as one
// planar layer fitted to the model per entry of layerNames (an empty name
// keeps the automatic one), saves the project as stem.ovp and empties the
// project again. Returns the project's path, empty when a step failed.
std::string WritePlanarProject(const testutil::TempDir& folder, const std::string& stem,
                               const std::string& objText, const uint8_t bgr[3], int size,
                               const std::vector<std::string>& layerNames = {""});
