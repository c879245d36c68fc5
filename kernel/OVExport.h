#pragma once

// Symbols of libOVKernel.so that the program and the plug-ins link against.
// The kernel is built with -fvisibility=hidden; only what carries OV_API is
// exported.
#define OV_API __attribute__((visibility("default")))
