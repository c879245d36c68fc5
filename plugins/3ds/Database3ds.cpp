/*
 * Lets lib3ds read and write byte buffers through a MemoryFile and a set of callbacks.
 * ReadDatabase fills in data and size, WriteDatabase fills in out, and that choice decides whether
 * IoRead or IoWrite does any work. Both directions share one position, which seeks move. The
 * MemoryFile is a local declared ahead of the Lib3dsIo that points to it, so it is destroyed after
 * it.
 */
#include "plugins/3ds/Database3ds.h"

#include <lib3ds/io.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A byte buffer as lib3ds sees a file: reads past the end come back short and
// zero-filled, seeks outside the buffer fail and leave the position alone.
struct MemoryFile {
    const uint8_t* data = nullptr;        // reading
    std::vector<uint8_t>* out = nullptr;  // writing
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;

    size_t Size() const { return out ? out->size() : size; }
};

// Reports a failed growth in IoWrite; short reads and refused seeks leave the flag alone.
Lib3dsBool IoError(void* self) {
    return static_cast<MemoryFile*>(self)->failed ? LIB3DS_TRUE : LIB3DS_FALSE;
}

long IoSeek(void* self, long offset, Lib3dsIoSeek origin) {
    MemoryFile& f = *static_cast<MemoryFile*>(self);
    long base = 0;
    if (origin == LIB3DS_SEEK_CUR) {
        base = static_cast<long>(f.pos);
    } else if (origin == LIB3DS_SEEK_END) {
        base = static_cast<long>(f.Size());
    }
    const long target = base + offset;
    // The end itself is a valid position: with 10 bytes, 10 is accepted and 11 refused.
    if (target < 0 || static_cast<size_t>(target) > f.Size()) {
        return -1;
    }
    f.pos = static_cast<size_t>(target);
    return 0;
}

long IoTell(void* self) {
    return static_cast<long>(static_cast<MemoryFile*>(self)->pos);
}

size_t IoRead(void* self, void* buffer, size_t size) {
    MemoryFile& f = *static_cast<MemoryFile*>(self);
    if (!f.data) {
        return 0;
    }
    // With 10 bytes and the position at 8, a read of 6 copies 2, zeroes 4 and returns 2.
    const size_t n = std::min(size, f.size - std::min(f.pos, f.size));
    std::memcpy(buffer, f.data + f.pos, n);
    std::memset(static_cast<uint8_t*>(buffer) + n, 0, size - n);
    f.pos += n;
    return n;
}

size_t IoWrite(void* self, const void* buffer, size_t size) {
    MemoryFile& f = *static_cast<MemoryFile*>(self);
    if (!f.out || size == 0) {
        return 0;
    }
    // The exception must not unwind through lib3ds's C frames, so it becomes a flag that
    // WriteDatabase tests.
    try {
        // After a seek back, bytes are overwritten in place; the buffer grows just for what lies
        // beyond its end.
        if (f.pos + size > f.out->size()) {
            f.out->resize(f.pos + size);
        }
    } catch (const std::bad_alloc&) {
        f.failed = true;
        return 0;
    }
    std::memcpy(f.out->data() + f.pos, buffer, size);
    f.pos += size;
    return size;
}

struct IoDeleter {
    void operator()(Lib3dsIo* io) const { lib3ds_io_free(io); }
};

}  // namespace

Database3ds ReadDatabase(const uint8_t* data, size_t size) {
    Database3ds file(lib3ds_file_new());
    if (!file) {
        throw std::bad_alloc();
    }
    MemoryFile source;
    source.data = data;
    source.size = size;
    std::unique_ptr<Lib3dsIo, IoDeleter> io(lib3ds_io_new(&source, IoError, IoSeek, IoTell, IoRead, IoWrite));
    if (!io) {
        throw std::bad_alloc();
    }
    if (!lib3ds_file_read(file.get(), io.get())) {
        return nullptr;
    }
    return file;
}

bool WriteDatabase(Lib3dsFile* file, std::vector<uint8_t>& out) {
    out.clear();
    MemoryFile sink;
    sink.out = &out;
    std::unique_ptr<Lib3dsIo, IoDeleter> io(lib3ds_io_new(&sink, IoError, IoSeek, IoTell, IoRead, IoWrite));
    if (!io) {
        throw std::bad_alloc();
    }
    return lib3ds_file_write(file, io.get()) && !sink.failed;
}
