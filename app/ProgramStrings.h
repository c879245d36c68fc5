#pragma once

// Registers the program's string table (every text of the program outside
// the kernel) with the kernel's registry. Called once at start-up, and by
// tests that check messages.
void RegisterProgramStrings();
