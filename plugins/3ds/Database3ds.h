#pragma once

// lib3ds databases read from and written to memory, so that lib3ds reads
// exactly the bytes the chunk validator checked and never writes a partial
// file of its own.

#include <lib3ds/file.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct Lib3dsFileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using Database3ds = std::unique_ptr<Lib3dsFile, Lib3dsFileDeleter>;

// Reads a file image. Pass only images ValidateChunkTree accepted: lib3ds does
// not check what it reads. Null when lib3ds reports a failure.
Database3ds ReadDatabase(const uint8_t* data, size_t size);

// Serialises the database; false when lib3ds reports a failure.
bool WriteDatabase(Lib3dsFile* file, std::vector<uint8_t>& out);
