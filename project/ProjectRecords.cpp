/*
 * Holds the single settings object, built on the first call.
 */
#include "project/ProjectRecords.h"

GlobalMapSettings& TheGlobalMapSettings() {
    static GlobalMapSettings settings;
    return settings;
}
