/*
 * Loads a registered text as UTF-8, or uses the given fallback.
 */
#include "app/ResourceText.h"

#include "kernel/String.h"

QString ResText(uint16_t id, const char* fallback) {
    String text;
    return QString::fromUtf8(text.LoadResString(id) ? text.CStr() : fallback);
}
