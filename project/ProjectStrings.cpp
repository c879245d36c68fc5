/*
 * Looks a text up by ID, using the fallback if missing.
 */
#include "project/ProjectStrings.h"

#include "kernel/String.h"

String LoadProjectString(uint16_t id, const char* fallback) {
    String text;
    if (!text.LoadResString(id)) text = fallback;
    return text;
}
