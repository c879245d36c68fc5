#pragma once

// A file referenced from a project file: its absolute path and, beside it,
// the path relative to the folder of the project file, so that a project
// folder can be moved together with its images and model.
//
// Stored form: String absolute path; when that is not empty, String relative
// path (empty when the two are on different drives). Relative paths are
// written with backslashes (".\Maps\wood.bmp", "..\wood.bmp") so project
// files move between systems; readers accept "\" and "/" alike. On this
// system every path is on the same drive; drive letters and "\\server"
// prefixes are still recognised in stored paths.

#include "kernel/String.h"

class FStream;
namespace streamio {
class BlockWriter;
}

// The relative path of file as seen from the folder of projectFile, or empty
// when they are on different drives (or either is empty).
String MakeRelativePath(const String& file, const String& projectFile);

// Resolves a stored relative path against the folder of projectFile. Paths
// shorter than 2 characters or not starting with a dot come back unchanged.
// False when the path cannot be resolved (project in a root folder, too many
// "..\" steps, a stray dot).
bool ResolveRelativePath(const String& relative, const String& projectFile, String& resolved);

// Writes the reference to path as seen from projectFile. A path longer than
// the stored form holds throws FException kBadFilename before anything is
// written; a relative path that long is stored empty.
void WriteFileRef(FStream& stream, const String& path, const String& projectFile);
void WriteFileRef(streamio::BlockWriter& out, const String& path, const String& projectFile);

// Reads the two stored strings (relative stays empty when absolute is).
void ReadFileRef(FStream& stream, String& absolute, String& relative);

// Finds the referenced file: the resolved relative path, else the absolute
// path, else a file of the same name in the project's own folder. When none
// exists, result is the absolute path and FException is thrown: kFileNotFound,
// or the first other error the file system reported. An empty absolute path
// gives an empty result.
void ResolveFileRef(const String& absolute, const String& relative, const String& projectFile,
                    String& result);
