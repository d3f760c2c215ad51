// The chunk-tree helpers (find, add, copy, release), the error of the 3DS layers with its messages, and the readers
// that turn chunks of a read 3DS file into the database's records.
#pragma once

#include "engine/formats/Types3DS.h"
#include "rtl/SysUtils.h"

#include <string>

namespace vx {

class TFile3DS;

VX_DECLARE_EXCEPTION(E3DSError, Exception, "")

extern const char* const str3DSOutOfMemory;
extern const char* const str3DSInvalidArgument;
extern const char* const str3DSInvalidChunk;
extern const char* const str3DSNoDatabase;
extern const char* const str3DSWrongDatabase;
extern const char* const str3DSWrongObject;
extern const char* const str3DSInvalidIndex;

[[noreturn]] void Raise3DS(const char* message);
[[noreturn]] void RaiseInvalidIndex3DS(int index);

// The chunk itself, else the first chunk of that id in each child's subtree in turn, depth first.
TChunk3DS* FindChunk(TChunk3DS* top, uint16_t tag);
// The chunk itself or the first following sibling of that id.
TChunk3DS* FindNextChunk(TChunk3DS* local, uint16_t tag);
void AddChild(TChunk3DS* parent, TChunk3DS* child);
// Inserts before the first child of lower order rank, else last.
void AddChildOrdered(TChunk3DS* parent, TChunk3DS* child);
TChunk3DS* NewChunk(uint16_t tag, TChunk3DS* parent);
void FreeChunkData(TChunk3DS* chunk);
// Releases the chunk, its subtree, its data and every sibling that follows it.
void ReleaseChunk(TChunk3DS* chunk);
// A deep copy of the chunk and its subtree (not its siblings); decoded data moves to the copy.
TChunk3DS* CopyChunk(TChunk3DS* chunk);

// The cached name lists of the database, rebuilt while dirty.
void UpdateMatEntryList(TFile3DS& file);
void UpdateNamedObjectList(TFile3DS& file);
void UpdateNodeTagList(TFile3DS& file);

// Record readers. Each checks that a file was read and that its root is of a kind that holds such records.
TMaterial3DS ReadMaterial3DS(TFile3DS& file, TChunk3DS* matEntry);
TMaterial3DS GetMaterialByIndex(TFile3DS& file, int index);
// The readers of a NAMED_OBJECT raise the wrong-object message when it holds another kind.
TMesh3DS ReadMesh3DS(TFile3DS& file, TChunk3DS* namedObject);
TLight3DS ReadLight3DS(TFile3DS& file, TChunk3DS* namedObject, bool spot);
TCamera3DS ReadCamera3DS(TFile3DS& file, TChunk3DS* namedObject);
TKFSets3DS GetKFSettings(TFile3DS& file);
// Motions of a keyframe node; a node of another kind raises the wrong-object message.
TKFMesh3DS ReadMeshMotion3DS(TFile3DS& file, TChunk3DS* objectNode);
TKFOmni3DS ReadOmniMotion3DS(TFile3DS& file, TChunk3DS* lightNode);
TKFSpot3DS ReadSpotMotion3DS(TFile3DS& file, TChunk3DS* spotNode, TChunk3DS* targetNode);
TKFCamera3DS ReadCameraMotion3DS(TFile3DS& file, TChunk3DS* cameraNode, TChunk3DS* targetNode);

// Attaches "name.instance" of each keyframe node's parent as a PARENT_NAME under its NODE_HDR.
void AttachParentNames(TFile3DS& file);

} // namespace vx
