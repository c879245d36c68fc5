#pragma once

// The cursors of the tools: the platform's arrow, text-beam, wait and
// cross-hair cursors for 0xFFFF, 0xFFFE, 0xFFFD and 0xFFFC, and the
// program's cursor images (drawn at build time) for the others. False when
// the ID names no cursor that can be loaded (the cursor stays as it is).

#include <cstdint>

class QCursor;

bool ToolCursorFor(uint16_t id, QCursor& out);
