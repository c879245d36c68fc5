#pragma once

// Atomic replacement of a file the user owns (project, image, exported
// model). The caller writes through Stream() to a temporary file in the
// target's folder; Commit() flushes it to disk, renames it over the target and
// syncs the folder. Until Commit() succeeds the target is untouched; when the
// object is destroyed without a successful commit, or Commit() fails, the
// temporary file is removed.
//
//   AtomicFile out(path);            // throws FException (kAccessDenied, ...)
//   project.SaveOn(out.Stream());
//   out.Commit();                    // throws FException; target unchanged then
//
// A replaced file keeps its permission bits. A symbolic link as target is
// followed through its whole chain, also when the last link names a file
// that does not exist yet: that file is written, in its own folder, and the
// links stay links. A chain that loops fails with kOSError (ELOOP) before
// anything is created.

#include "kernel/FStream.h"
#include "kernel/OVExport.h"
#include "kernel/String.h"
#include "kernel/TFStream.h"

class OV_API AtomicFile {
  public:
    explicit AtomicFile(const String& target);
    // Removes the temporary file unless Commit() succeeded; throws nothing.
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The stream on the temporary file, open for reading and writing. The
    // text operations are there for writers of text formats.
    FStream& Stream() { return stream; }
    TFStream& TextStream() { return stream; }

    void Commit();
    // Discards what was written and removes the temporary file now.
    void Abandon();

    bool IsCommitted() const { return committed; }
    // The file that Commit() replaces (a link target already resolved).
    const String& GetTarget() const { return target; }
    const String& GetTempName() const { return tempName; }

  private:
    String target;
    String tempName;
    TFStream stream;
    bool committed = false;
};
