#pragma once

// The model state of a project file: the model's persistent form, that is
// the hidden-face set, the number of face sets and one affected-face set per
// layer in layer index order.

#include <cstdint>

class FStream;
class GeomObject;

// ResetAffectedFaces(numLayers): numLayers sets of all faces. The kernel's
// own mesh objects keep the storage of the sets they hold, so a model whose
// sets are reset again and again (a kept model, project after project) does
// not allocate and first touch them each time. Throws FException
// kOutOfMemory.
void ResetModelFaceSets(GeomObject& model, uint32_t numLayers);

// Reads the stored state into the model and leaves it with exactly
// numLayers face sets. The outcome, and the result (true when the stored
// sets did not match the model, the "Model Changed" case), are those of
// ResetAffectedFaces(numLayers) followed by the model's RestoreFrom.
//
// For the kernel's own mesh objects the stored sets are read straight into
// the storage of the sets the model holds (new sets only for layers it has
// none for), so a large model is not first given a set of all faces per
// layer only to have each one replaced. Each stored set is checked to fit in
// the stream before it is read.
//
// Throws FException (kUnexpectedEOF for a state the stream cannot hold); the
// model then holds numLayers sets of all faces and its hidden faces are
// unchanged.
bool RestoreModelState(GeomObject& model, FStream& stream, uint32_t numLayers);

// Moves past a stored state, failing where a model's own reading of it would
// (kUnexpectedEOF), without allocating or copying its sets.
void SkipModelState(FStream& stream);
