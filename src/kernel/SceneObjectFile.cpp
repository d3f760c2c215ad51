/*
 * Writes a scene object as a fixed header followed by its component stream, and reads it back
 * under a new parent. Loading goes from header to class lookup, then creates an empty object,
 * fills it from the stream, renames it where names clash and only then attaches it. The file
 * functions check the name, open the file and leave the format to the stream functions. Names are
 * compared in upper case throughout, so "Cube" and "CUBE" clash.
 */
#include "kernel/SceneObjectFile.h"

#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace vx {

namespace {

constexpr char cSignature[] = "Velmarax SceneObject";
// ClassName has 101 bytes and the first holds the length, which leaves 100 for characters.
constexpr size_t cMaxClassName = 100;

using TNameSet = std::unordered_set<std::string>;

// The upper-cased names of every descendant of parent.
TNameSet SubtreeNames(TGLBaseSceneObject* parent)
{
    TNameSet names;
    std::vector<TGLBaseSceneObject*> todo{parent};
    // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. Parent's
    // own name is not collected.
    while (!todo.empty()) {
        TGLBaseSceneObject* node = todo.back();
        todo.pop_back();
        for (int i = 0; i < node->Count(); ++i) {
            TGLBaseSceneObject* child = node->GetChild(i);
            names.insert(UpperCase(child->Name()));
            todo.push_back(child);
        }
    }
    return names;
}

void MakeNameUnique(TGLBaseSceneObject* obj, const TNameSet& taken, int childCount)
{
    std::string name = obj->Name();
    const std::string suffix = "_" + std::to_string(childCount);
    // Ends because each pass lengthens the name and the set is finite. With 3 children and "Cube"
    // taken, the name becomes "Cube_3".
    while (taken.count(UpperCase(name)) != 0)
        name += suffix;
    obj->SetName(name);
}

} // namespace

void InitSceneObjectFileHeader(TSceneObjectFileHeader& header)
{
    std::memset(&header, 0, sizeof header);
    // sizeof counts the closing zero, so the length is 20 and the text exactly fills Signature.
    header.Signature[0] = static_cast<uint8_t>(sizeof cSignature - 1);
    std::memcpy(header.Signature + 1, cSignature, sizeof cSignature - 1);
    header.Magic = cSceneObjectFileMagic;
    header.Version = cSceneObjectFileVersion;
}

bool SaveSceneObjectToStream(TGLBaseSceneObject* obj, TStream* stream)
{
    if (obj == nullptr || stream == nullptr)
        return false;
    TSceneObjectFileHeader header;
    InitSceneObjectFileHeader(header);
    const std::string& className = obj->ClassName();
    // A longer name would overrun the array, so it is cut.
    const size_t length = std::min(className.size(), cMaxClassName);
    header.ClassName[0] = static_cast<uint8_t>(length);
    std::memcpy(header.ClassName + 1, className.data(), length);
    stream->WriteBuffer(&header, sizeof header);
    WriteComponentToStream(*stream, obj);
    return true;
}

bool SaveSceneObjectToFile(TGLBaseSceneObject* obj, const std::string& fileName)
{
    // A nil object writes nothing, so the file it would have replaced stays.
    if (fileName.empty() || obj == nullptr)
        return false;
    SaveFileSafely(fileName, [obj](TStream& stream) { SaveSceneObjectToStream(obj, &stream); });
    return true;
}

TGLBaseSceneObject* LoadSceneObjectFromStream(TGLBaseSceneObject* parent, TStream* stream)
{
    if (parent == nullptr || stream == nullptr)
        return nullptr;
    TSceneObjectFileHeader header;
    if (stream->Read(&header, sizeof header) != static_cast<int64_t>(sizeof header))
        return nullptr;
    // The length test keeps the string built next inside ClassName.
    if (header.Magic != cSceneObjectFileMagic || header.ClassName[0] > cMaxClassName)
        return nullptr;
    const std::string className(reinterpret_cast<const char*>(header.ClassName + 1), header.ClassName[0]);
    const TClass objClass = GetClass(className);
    // These tests must precede creation: the downcast below relies on the inheritance.
    if (objClass == nullptr || !objClass->InheritsFrom(TGLBaseSceneObject::StaticClass()) ||
        objClass->Shape() != TClassShape::Component)
        return nullptr;

    // Held here until it is attached, so an exception on the way frees it.
    std::unique_ptr<TGLBaseSceneObject> obj(static_cast<TGLBaseSceneObject*>(objClass->CreateComponent(nullptr)));
    {
        TReader reader(*stream);
        reader.ReadRootComponent(obj.get());
    }
    // Collected before AddChild; afterwards the object would find its own name in the set and
    // always be renamed.
    const TNameSet taken = SubtreeNames(parent);
    const int childCount = parent->Count();
    MakeNameUnique(obj.get(), taken, childCount);
    for (int i = 0; i < obj->Count(); ++i)
        MakeNameUnique(obj->GetChild(i), taken, childCount);
    parent->AddChild(obj.get());
    return obj.release();
}

TGLBaseSceneObject* LoadSceneObjectFromFile(TGLBaseSceneObject* parent, const std::string& fileName)
{
    if (fileName.empty() || !FileExists(fileName))
        return nullptr;
    // Others may read the file meanwhile but not write it.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return LoadSceneObjectFromStream(parent, &file);
}

// Call this before obj joins parent's subtree, or its own name counts as a clash.
void MakeSceneObjectNameUnique(TGLBaseSceneObject* obj, TGLBaseSceneObject* parent)
{
    if (obj == nullptr || parent == nullptr)
        return;
    MakeNameUnique(obj, SubtreeNames(parent), parent->Count());
}

} // namespace vx
