// Scene-object files (".VOF"): one scene object with its whole subtree, saved from one world and inserted into
// another. A 188-byte header (signature, magic 45959, version 1, the object's class name) and then the object as
// one binary component stream.
#pragma once

#include "engine/scene/GLStage.h"

#include <cstdint>
#include <string>

namespace vx {

constexpr int32_t cSceneObjectFileMagic = 45959;
constexpr int32_t cSceneObjectFileVersion = 1;

#pragma pack(push, 1)
struct TSceneObjectFileHeader {
    uint8_t Signature[21]; // short string "Velmarax SceneObject"
    uint8_t Reserved1[51];
    int32_t Magic;
    int32_t Version;
    uint8_t ClassName[101]; // short string of at most 100 characters
    uint8_t Reserved2[7];
};
#pragma pack(pop)
static_assert(sizeof(TSceneObjectFileHeader) == 188);

// The defaults: signature, magic, version, no class name, reserved bytes zero.
void InitSceneObjectFileHeader(TSceneObjectFileHeader& header);

// False when either is nil; otherwise writes the header and the object at the stream's position.
bool SaveSceneObjectToStream(TGLBaseSceneObject* obj, TStream* stream);
// False for an empty file name or a nil object (the file is then left alone); otherwise replaces the file
// completely or not at all.
bool SaveSceneObjectToFile(TGLBaseSceneObject* obj, const std::string& fileName);

// Reads an object and adds it as the last child of parent, its name and its direct children's names made unique
// under parent. Nil when either is nil, when the magic is wrong, or when the header names no registered scene-object
// class; the stream has then been read past the header. Errors of the component stream propagate, and the
// half-read object is freed.
TGLBaseSceneObject* LoadSceneObjectFromStream(TGLBaseSceneObject* parent, TStream* stream);
// Nil for an empty name or a file that does not exist.
TGLBaseSceneObject* LoadSceneObjectFromFile(TGLBaseSceneObject* parent, const std::string& fileName);

// While parent's subtree holds an object of obj's name, appends "_" and the number of parent's direct children
// (the same suffix again on a second collision: name_3, then name_3_3).
void MakeSceneObjectNameUnique(TGLBaseSceneObject* obj, TGLBaseSceneObject* parent);

} // namespace vx
