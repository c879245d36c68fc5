#include "kernel/StringTable.h"

// The kernel's own texts: file-error messages and the other texts the
// exported classes show.
extern const StringEntry kKernelStrings[] = {
    {8192, "The file \"%s\" could not be %s for the following reason:\n\n%s"},
    {8193, "written"},
    {8194, "read"},
};
extern const size_t kKernelStringCount = sizeof(kKernelStrings) / sizeof(kKernelStrings[0]);
