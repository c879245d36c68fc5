#pragma once

// What the "OpenGL Info" dialog shows about a context: vendor, renderer,
// version, the extension list, the largest texture and the largest
// viewport. The dialog belongs to the application shell; it asks here for
// the offscreen context ("Offscreen (GMG)") or for the context it made
// current itself ("Viewports").

#include <cstdint>
#include <string>
#include <vector>

struct OpenGLInfo {
    std::string vendor;  // "*** error ***" when no context could be made
    std::string renderer;
    std::string version;
    std::vector<std::string> extensions;
    std::string maxTextureSize;   // "w x h", the one value twice
    std::string maxViewportSize;  // "w x h"
};

// The information of the current context.
OpenGLInfo ReadOpenGLInfo();
// The information of the offscreen renderer's context, made for the query
// and released afterwards.
OpenGLInfo OffscreenOpenGLInfo();
// What the dialog shows when no context could be made.
OpenGLInfo NoOpenGLInfo();
