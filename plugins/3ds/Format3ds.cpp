/*
 * Reads a 3DS file in two calls and passes exports straight on to the exporter. OpenFile checks
 * the bytes and leaves behind either a parsed database or a pending error code, and ReadObject
 * then turns that state into a model or a message box. Both outcomes of ReadObject clear the
 * state, so another read needs another OpenFile.
 */
#include "plugins/3ds/Format3ds.h"

#include <lib3ds/chunk.h>

#include <vector>

#include "kernel/FStream.h"
#include "plugin/HostServices.h"
#include "plugins/3ds/ChunkValidator.h"
#include "plugins/3ds/Export3ds.h"
#include "plugins/3ds/Strings3ds.h"

bool Format3ds::GetFormatName(String& name) {
    name = Text3ds(kStr3dsFilterName);
    return true;
}

bool Format3ds::GetFilePattern(String& pattern) {
    pattern = Text3ds(kStr3dsFilePattern);
    return true;
}

void Format3ds::Close() {
    db_.reset();
    order_ = ChunkInventory();
    pending_ = 0;
}

bool Format3ds::OpenFile(const String& path) {
    Close();
    try {
        FStream file(path, FStream::kRead);
        // The mapped file where the system maps it, else a copy.
        std::vector<uint8_t> copy;
        const uint8_t* data = file.MapCursor();
        size_t size = file.MapBytesLeft();
        // The copy is declared outside this block because data points into it until parsing ends.
        if (!file.IsMapped()) {
            copy.resize(static_cast<size_t>(file.GetLength()));
            file.ReadBlock(copy.data(), static_cast<uint32_t>(copy.size()));
            data = copy.data();
            size = copy.size();
        }
        // Six bytes are one chunk header: a 16-bit identifier, low byte first, and a 32-bit
        // length. Returning here leaves no database and no pending error, so IsOpen stays false.
        if (size < 6 || (data[0] | (data[1] << 8)) != LIB3DS_M3DMAGIC) {
            return false;
        }
        const ChunkCheck check = ValidateChunkTree(data, size, &order_);
        // A nonzero pending_ makes IsOpen true without a database, which lets ReadObject get as
        // far as its message.
        if (!check.Ok()) {
            pending_ = check.fault == ChunkFault::kFaceIndex  ? kErr3dsBadIndices
                       : check.fault == ChunkFault::kTooLarge ? kErr3dsNoMemory
                                                              : kErr3dsInvalid;
            return true;
        }
        db_ = ReadDatabase(data, size);
        if (!db_) {
            pending_ = kErr3dsInvalid;
        }
        return true;
    } catch (const FException&) {
        Close();
        return false;
    } catch (const std::bad_alloc&) {
        // Close zeroes pending_, so the code has to be set after it.
        Close();
        pending_ = kErr3dsNoMemory;
        return true;
    }
}

bool Format3ds::ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers, LayerImportInfo** layers) {
    if (object) {
        *object = nullptr;
    }
    if (uvs) {
        *uvs = nullptr;
    }
    const bool wantLayers = numLayers && layers;
    if (wantLayers) {
        *numLayers = 0;
        *layers = nullptr;
    }
    if (!IsOpen()) {
        return false;
    }
    Error3ds error = static_cast<Error3ds>(pending_);
    if (error == 0) {
        try {
            Import3dsResult result = BuildModel3ds(db_.get(), wantLayers, &order_);
            LayerImportInfo* out = nullptr;
            if (wantLayers && !result.layers.empty()) {
                // Allocated before any output is written: if this throws, the caller still sees
                // the nulls and zero set above.
                out = new LayerImportInfo[result.layers.size()];
                for (size_t i = 0; i < result.layers.size(); ++i) {
                    out[i] = std::move(result.layers[i]);
                }
            }
            Close();
            if (object) {
                *object = result.object.release();
            }
            if (uvs) {
                *uvs = result.uvs.release();
            }
            // Only the elements were moved from, so the vector still has its size. Without layers
            // this stores 0 and null.
            if (wantLayers) {
                *numLayers = static_cast<uint32_t>(result.layers.size());
                *layers = out;
            }
            return true;
        } catch (Error3ds e) {
            error = e;
        } catch (const std::bad_alloc&) {
            error = kErr3dsNoMemory;
        }
    }
    Close();
    ShowDialogBox(String(Text3ds(ErrorMessage3ds(error))), String(Text3ds(kStr3dsImportCaption)),
                  kDlgOK | kDlgIconStop);
    return false;
}

void Format3ds::ExportObject(const ModelExportInfo* info) {
    if (info) {
        ExportModel3ds(*info);
    }
}
