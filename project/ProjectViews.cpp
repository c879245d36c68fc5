/*
 * Keeps the installed views and substitutes a silent object when none are set.
 */
#include "project/ProjectViews.h"

namespace {
ProjectViews gSilentViews;
ProjectViews* gViews = nullptr;
}  // namespace

ProjectViews::~ProjectViews() = default;

void SetProjectViews(ProjectViews* views) {
    gViews = views;
}

ProjectViews& Views() {
    return gViews != nullptr ? *gViews : gSilentViews;
}
