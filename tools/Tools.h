#pragma once

// Registers one instance of every tool of the program with the manager, in
// the palette's registration order.

class ToolManager;

void RegisterProgramTools(ToolManager& manager);
