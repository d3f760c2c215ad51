/*
 * Exposes meshes, skeletons, actors and model-file formats to scripts. The wrappers come first,
 * and one long registering routine then ties Pascal declarations to them or directly to engine
 * members. A script call is checked in its wrapper, for class, index range, table size or live
 * references, and only then reaches the engine. Objects made with an owner go through creation
 * wrappers that build and attach them, and render methods are bound to wrappers that raise.
 * Model-file classes travel as class references and are translated to the engine's descriptors and
 * back.
 */
#include "script/bindings/GLVectorFileObjects_imp.h"

#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <climits>
#include <string>

namespace vx {

namespace glvectorfileobjects_imp {

// The unit's exception class as scripts name it (an except-on clause, a class reference).
class EInvalidVectorFile : public TObject {
    VX_CLASS(EInvalidVectorFile, TObject)
};

} // namespace glvectorfileobjects_imp

namespace {

// ---- pointers and records

// A render method reached from a script: only a render the engine runs may hand the engine a render context, and
// none lends its record to a script, so every record a script passes is refused.
[[noreturn]] void RefuseRenderContext()
{
    throw EInvalidOperation("Invalid render context");
}

// Self is typed as plain TObject so that one wrapper can stand behind the BuildList and
// PrepareBuildList lines of lists, bones, mesh objects, face groups and meshes. The parameters are
// unnamed because nothing is read from them before the call is refused.
void RenderBuildListOf(TKrellSelf<TObject>, TRenderContextInfo&)
{
    RefuseRenderContext();
}

// A second refusing wrapper is needed because DoRender carries two more Boolean parameters, and
// the wrapper's parameter list has to match the declaration.
void RenderDoRenderOf(TKrellSelf<TObject>, TRenderContextInfo&, bool, bool)
{
    RefuseRenderContext();
}

// Scripts hold the reader as an object pointer. It goes through Referenced and is handed on as an
// address, and the template parameter selects the ReadFromFiler of the class being registered.
template <class C> void ReadFromFilerOf(TKrellSelf<C> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

// The writing twin of ReadFromFilerOf. Some classes below register only the reading side, such as
// TSkeletonFrameList, so the two are separate templates and are bound one by one.
template <class C> void WriteToFilerOf(TKrellSelf<C> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

// ---- made with an owner

// The constructors that add the new object to its owner list, for the class the script names: its class or a
// descendant that the class registry can make.
template <class T> T* MadeFor(const TKrellCreation& creation)
{
    // Without a class reference the script wrote the class T itself, so T's own class is wanted;
    // otherwise the reference may name a descendant.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : T::StaticClass();
    TObject* made = nullptr;
    // Both conditions have to hold before anything is made: the class descends from T, and its
    // shape is plain. If either fails, made stays nil and the error below names the class that was
    // asked for.
    if (wanted->InheritsFrom(T::StaticClass()) && wanted->Shape() == TClassShape::Plain)
        made = wanted->Create();
    if (made == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // The class descriptor makes a TObject, so the C++ type is confirmed separately. On a mismatch
    // the new object is deleted before the throw, since no list holds it yet and nobody else would
    // free it.
    T* typed = dynamic_cast<T*>(made);
    if (typed == nullptr) {
        delete made;
        throw EInvalidCast();
    }
    return typed;
}

template <class T> T* ExistingSelf(const TKrellCreation& creation)
{
    // Used when a constructor is called on an object that already exists: the object is returned
    // as it is, neither rebuilt nor attached to another owner. An object of a foreign class raises
    // EInvalidCast.
    auto* self = dynamic_cast<T*>(creation.Self);
    if (self == nullptr)
        throw EInvalidCast();
    return self;
}

// The protected attachments of mesh objects and face groups, reached for the classes a script makes.
struct TMeshObjectAttach : TMeshObject {
    // AttachToList is protected, so its address is taken by naming it through this derived struct.
    // The resulting member pointer belongs to the class that declares the method and can therefore
    // be applied to any TMeshObject. The struct itself is never instantiated.
    static void To(TMeshObject* mo, TMeshObjectList* list) { (mo->*&TMeshObjectAttach::AttachToList)(list); }
};
struct TFaceGroupAttach : TFGVertexIndexList {
    // The same device for face groups. It derives from TFGVertexIndexList, yet the member pointer
    // is applied to a TFaceGroup pointer, so it reaches every kind of face group.
    static void To(TFaceGroup* group, TFaceGroups* list) { (group->*&TFaceGroupAttach::Attach)(list); }
};

TMeshObject* CreateOwnedMeshObjectOf(TKrellCreation creation, TMeshObjectList* AOwner)
{
    // A call on an existing object returns before anything is attached. Without this early exit
    // the same mesh object could be entered in an owner list a second time.
    if (creation.Self != nullptr)
        return ExistingSelf<TMeshObject>(creation);
    // The object is made first and attached last, so a refused class or a failed cast never leaves
    // a half-made entry in the owner's list.
    TMeshObject* mo = MadeFor<TMeshObject>(creation);
    TMeshObjectAttach::To(mo, AOwner);
    return mo;
}

// Follows the same steps as for mesh objects. TFaceGroup has abstract members, so a script
// normally names a concrete class such as TFGVertexIndexList, and MadeFor decides whether that
// class can be made.
TFaceGroup* CreateOwnedFaceGroupOf(TKrellCreation creation, TFaceGroups* AOwner)
{
    if (creation.Self != nullptr)
        return ExistingSelf<TFaceGroup>(creation);
    TFaceGroup* group = MadeFor<TFaceGroup>(creation);
    TFaceGroupAttach::To(group, AOwner);
    return group;
}

// Classes with one kind of item and no descendants: the engine's own CreateOwned.
template <class T, auto Make, class O> T* CreateOwnedOf(TKrellCreation creation, O* aOwner)
{
    // The template is given the engine's CreateOwned as Make and the owner's type as its last
    // argument, so one body serves frames, bones, colliders, morph targets and their lists. An
    // existing object is returned untouched here.
    if (creation.Self != nullptr)
        return ExistingSelf<T>(creation);
    // The class is settled before Make runs, because Make has a fixed result type and would ignore
    // a class reference that names something else.
    RefuseOtherClass<T>(creation);
    return Make(aOwner);
}

// The plain bone list draws nothing of its own, so a list made for a skeleton is a root list.
TSkeletonBoneList* CreateOwnedBoneListOf(TKrellCreation creation, TSkeleton* aOwner)
{
    if (creation.Self != nullptr)
        return ExistingSelf<TSkeletonBoneList>(creation);
    // A missing class reference counts as the plain bone list, the class this constructor is
    // declared on.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TSkeletonBoneList::StaticClass();
    // Both list classes are accepted, although the result comes from one engine call either way;
    // any other class, a bone for instance, is refused by name.
    if (wanted != TSkeletonBoneList::StaticClass() && wanted != TSkeletonRootBoneList::StaticClass())
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return TSkeletonBoneList::CreateOwned(aOwner);
}

// An animation made by a script goes only into a collection of animations.
TActorAnimation* CreateAnimationOf(TKrellCreation creation, TCollection* Collection)
{
    if (creation.Self != nullptr)
        return ExistingSelf<TActorAnimation>(creation);
    // The item class of the collection must be TActorAnimation or one of its ancestors, or the
    // collection would hold an item of a kind it was not made for. A nil collection skips the
    // test, and the animation is then made without one.
    if (Collection != nullptr && !TActorAnimation::StaticClass()->InheritsFrom(Collection->ItemClass()))
        throw EInvalidCast();
    return new TActorAnimation(Collection);
}

// ---- mesh objects

TAffineVectorList* ExtractTrianglesOf(TKrellSelf<TBaseMeshObject> self, TAffineVectorList* texCoords,
                                      TAffineVectorList* normals)
{
    // Both lists are optional, as their nil defaults in the declaration show, so they are passed
    // on as they come and not through Referenced. The wrapper is typed on the base class and
    // serves the TMeshObject line too.
    return self->ExtractTriangles(texCoords, normals);
}

void BuildNormalsOf(TKrellSelf<TBaseMeshObject> self, TIntegerList* vertexIndices, TMeshObjectMode mode,
                    TIntegerList* normalIndices)
{
    // The vertex indices are required and go through Referenced; the normal indices default to nil
    // in the declaration and may be absent.
    self->BuildNormals(&Referenced(vertexIndices), mode, normalIndices);
}

// The engine finds a triangle's corners as three times its number: a number past that range names no triangle.
void CheckTriangleNumber(int32_t tri)
{
    // The last corner of a triangle is 3 * tri + 2, which must fit in 32 bits. (2147483647 - 2) /
    // 3 is 715827881, whose last corner is 2147483645; the next number, 715827882, would need
    // 2147483648 and wrap. Negative numbers are refused by the first test.
    if (tri < 0 || tri > (INT32_MAX - 2) / 3)
        throw EListError("List index out of bounds (" + std::to_string(tri) + ")");
}

// The list type and the vector type are both parameters, so the TVectorList and TAffineVectorList
// overloads share one body. The three vectors are references because the script declares them as
// var and expects to find the corners in them.
template <class L, class V>
void GetTriangleDataOf(TKrellSelf<TMeshObject> self, int32_t tri, L* list, V& v0, V& v1, V& v2)
{
    CheckTriangleNumber(tri);
    self->GetTriangleData(tri, &Referenced(list), v0, v1, v2);
}

// The counterpart for writing: the same number check comes first, so that no corner is stored
// before the number has been accepted. The vectors are const here, as in the declaration.
template <class L, class V>
void SetTriangleDataOf(TKrellSelf<TMeshObject> self, int32_t tri, L* list, const V& v0, const V& v1, const V& v2)
{
    CheckTriangleNumber(tri);
    self->SetTriangleData(tri, &Referenced(list), v0, v1, v2);
}

// Extra lists are made on demand up to the index asked for, so the index is bounded before the engine makes them.
constexpr int32_t cMaxTexCoordsEx = 256;

void CheckTexCoordsExIndex(int32_t index)
{
    // Indexes 0 to 255 pass; -1 and 256 raise. Without the upper bound, one read with a huge index
    // would make the engine create that many lists.
    if (index < 0 || index >= cMaxTexCoordsEx)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

TVectorList* GetTexCoordsExOf(TKrellSelf<TMeshObject> self, int32_t index)
{
    // Even a read needs the check, because reading is what creates the missing lists.
    CheckTexCoordsExIndex(index);
    return self->TexCoordsEx(index);
}

void SetTexCoordsExOf(TKrellSelf<TMeshObject> self, int32_t index, TVectorList* value)
{
    // Writing is bounded in the same way. The value may be nil as far as this wrapper is
    // concerned; it is handed to the engine unchanged.
    CheckTexCoordsExIndex(index);
    self->SetTexCoordsEx(index, value);
}

void SetBinormalsTexCoordIndexOf(TKrellSelf<TMeshObject> self, int32_t value)
{
    // The number is held to the range of the extra texture coordinate lists, 0 to 255, before it
    // is stored. Checking it when it is set keeps a number that could not be used as such an index
    // out of the mesh object.
    CheckTexCoordsExIndex(value);
    self->SetBinormalsTexCoordIndex(value);
}

void SetTangentsTexCoordIndexOf(TKrellSelf<TMeshObject> self, int32_t value)
{
    // Tangents follow the same bound as binormals, so either index can be changed without looking
    // at the other.
    CheckTexCoordsExIndex(value);
    self->SetTangentsTexCoordIndex(value);
}

template <class C>
void AddToTrianglesOf(TKrellSelf<C> self, TAffineVectorList* aList, TAffineVectorList* aTexCoords,
                      TAffineVectorList* aNormals)
{
    // The list that receives the triangles is required and goes through Referenced. The texture
    // coordinate and normal lists have nil defaults in the declarations and are passed on as they
    // are.
    self->AddToTriangles(&Referenced(aList), aTexCoords, aNormals);
}

// ---- skeletons

void SynchronizeSkeletonOf(TKrellSelf<TSkeleton> self, TSkeleton* reference)
{
    // The reference skeleton is required, since its state is what the call works from; it is
    // passed as an address after Referenced.
    self->Synchronize(&Referenced(reference));
}

void SetCurrentFrameOf(TKrellSelf<TSkeleton> self, TSkeletonFrame* value)
{
    // Bound as the setter of CurrentFrame in place of the engine's own, so that the assigned value
    // goes through Referenced first.
    self->SetCurrentFrame(&Referenced(value));
}

// ---- frames

// The local matrices are the frame's block while it keeps them: a flush, a change that flushes them or the frame's
// end frees it, and an address handed out before is refused from then on. No matrices hand out nil.
bool HoldsLocalMatrices(const TObject* owner, const void* start, size_t& extent)
{
    // An owner that is no skeleton frame turns into nil here and ends in the refusal below, as
    // does a frame that keeps no matrix list at the moment.
    const auto* frame = dynamic_cast<const TSkeletonFrame*>(owner);
    const std::vector<TMatrix>* kept = frame != nullptr ? frame->KeptLocalMatrixList() : nullptr;
    // Comparing the address catches a list that was rebuilt elsewhere in memory: the frame has
    // matrices again, but not in the block the script was given.
    if (kept == nullptr || kept->empty() || kept->data() != start)
        return false;
    // The extent is taken from the list as it stands now and not from the time of registration: a
    // frame that keeps 20 matrices reports 20 * sizeof(TMatrix) bytes.
    extent = kept->size() * sizeof(TMatrix);
    return true;
}

void* LocalMatrixListOf(TKrellSelf<TSkeletonFrame> self)
{
    // Asking the frame for its list comes first, so the registration below sees the very block
    // that the address points into.
    const std::vector<TMatrix>& matrices = self->LocalMatrixList();
    if (matrices.empty())
        return nullptr;
    // The frame is named as owner and HoldsLocalMatrices as the test, so the block's validity is
    // decided by asking the frame and not by the size noted here alone.
    RegisterBoundMemory(matrices.data(), matrices.size() * sizeof(TMatrix), self.Self, &HoldsLocalMatrices);
    // The vector is const on the engine's side, while the binding returns a plain pointer, so the
    // const has to be cast away for the return.
    return const_cast<TMatrix*>(matrices.data());
}

// ---- skeletons

// The external lists of a blend are object references the engine reads: each must be nil or a live list of its
// field's class, whatever bytes the script's record came to hold.
template <class L> void CheckExternalList(L* list)
{
    // The order of the tests matters. Nil is accepted at once; IsLiveInstance comes before
    // dynamic_cast, because the cast reads the object's type information and would follow a stale
    // address. A live object of another class then fails the cast and is refused too.
    if (list != nullptr && (!IsLiveInstance(list) || dynamic_cast<L*>(static_cast<TObject*>(list)) == nullptr))
        throw EInvalidPointer();
}

void BlendedLerpsOf(TKrellSelf<TSkeleton> self, const std::vector<TBlendedLerpInfo>& lerpInfos)
{
    // An empty array describes no pose to blend, so it raises before the engine is called.
    if (lerpInfos.empty())
        throw ERangeError();
    // All entries are checked before the blend starts. A bad reference in the last entry therefore
    // raises while the skeleton is still unchanged, not halfway through the work.
    for (const TBlendedLerpInfo& info : lerpInfos) {
        CheckExternalList(info.externalPositions);
        CheckExternalList(info.externalRotations);
        CheckExternalList(info.externalQuaternions);
    }
    self->BlendedLerps(lerpInfos);
}

// ---- skinned mesh objects

// The weight table's row pointers are the engine's own: a script sees their block's address as a number, which no
// routine takes back, since one that writes through a pointer would replace rows the engine follows.
void* VerticesBonesWeightsOf(TKrellSelf<TSkeletonMeshObject> self)
{
    // The result is a plain void pointer, and unlike the local matrices the block is not
    // registered as bound memory before it is returned.
    return self->VerticesBonesWeights();
}

// The weight table holds capacity × bones-per-vertex entries of the element array type's extent at most.
constexpr int64_t cMaxBoneWeights = int64_t{134217727} + 1;

void CheckWeightTable(int64_t capacity, int64_t bonesPerVertex)
{
    // Both factors are 64-bit, so the product of two 32-bit values cannot wrap before it is
    // compared. With 4 bones per vertex a capacity of 33554432 gives exactly 134217728 entries and
    // passes; one more gives 134217732 and raises.
    if (capacity < 0 || bonesPerVertex < 0 || capacity * bonesPerVertex > cMaxBoneWeights)
        throw ERangeError();
}

void SetVerticeBoneWeightCountOf(TKrellSelf<TSkeletonMeshObject> self, int32_t value)
{
    // The explicit test is needed because the maximum taken in the next step would hide a negative
    // count behind the present capacity.
    if (value < 0)
        throw ERangeError();
    // The table is judged with 16 rows to spare beyond the larger of the new count and the present
    // capacity. For a count of 100, a capacity of 64 and 4 bones per vertex, (100 + 16) * 4 = 464
    // entries are tested. Taking the maximum as int64_t keeps the addition from wrapping near the
    // top of the 32-bit range.
    CheckWeightTable(std::max<int64_t>(value, self->VerticeBoneWeightCapacity()) + 16, self->BonesPerVertex());
    self->SetVerticeBoneWeightCount(value);
}

void SetVerticeBoneWeightCapacityOf(TKrellSelf<TSkeletonMeshObject> self, int32_t value)
{
    // This check also refuses a negative capacity, so the comparison with the count below only has
    // to deal with valid sizes.
    CheckWeightTable(value, self->BonesPerVertex());
    // A capacity below the count would cut off rows that are in use. A script that wants a smaller
    // table has to lower the count first.
    if (value < self->VerticeBoneWeightCount())
        throw ERangeError();
    self->SetVerticeBoneWeightCapacity(value);
}

void SetBonesPerVertexOf(TKrellSelf<TSkeletonMeshObject> self, int32_t value)
{
    // Changing the row width alters the table size as much as changing the capacity does, so the
    // new width is tested against the present capacity: with 1000000 rows, 134 bones per vertex
    // pass and 135 raise.
    CheckWeightTable(self->VerticeBoneWeightCapacity(), value);
    self->SetBonesPerVertex(value);
}

// A class function: the class's own answer, whichever class or instance it is called with.
TDataFileCapabilities GLSMCapabilitiesOf(TKrellCreation)
{
    // The creation record is ignored, and the class is named outright instead of being taken from
    // the caller.
    return TGLGLSMVectorFile::ClassCapabilities();
}

// ---- face groups

void SetFaceGroupOwnerOf(TKrellSelf<TFaceGroup> self, TFaceGroups* value)
{
    // Nil is let through to the engine's setter, so this wrapper does not insist on a new owner;
    // it only fixes the parameter type for the property.
    self->SetOwner(value);
}

// ---- model files

// Scripts name model-file classes by class reference; the registry knows them by their descriptors.
TVectorFileClass RegisteredVectorFileClass(TClass aClass)
{
    if (aClass == nullptr)
        throw EInvalidPointer();
    // The base class and the GLSM class are answered directly, without a search. They can be named
    // even when the formats list has no entry for them, for example the base class as the filter
    // for all formats.
    if (aClass == TVectorFile::StaticClass())
        return VectorFileClassOf<TVectorFile>();
    if (aClass == TGLGLSMVectorFile::StaticClass())
        return VectorFileClassOf<TGLGLSMVectorFile>();
    // The list is searched from the end, so of several entries for one class the latest added is
    // found first. An empty list starts the loop at -1, which skips it and leads to the error
    // below. Entries without a class are passed over.
    TVectorFileFormatsList* formats = GetVectorFileFormats();
    for (int i = formats->Count() - 1; i >= 0; --i)
        if (TVectorFileClass c = formats->Items(i)->VectorFileClass; c != nullptr && c->Class == aClass)
            return c;
    throw EInvalidOperation("Class " + aClass->Name() + " is not a registered vector file class");
}

TClass ClassOf(TVectorFileClass aClass)
{
    // The reverse of RegisteredVectorFileClass for results: a descriptor becomes its class, and
    // nil stays nil, so a lookup that found nothing reaches the script as a nil class reference.
    return aClass != nullptr ? aClass->Class : nullptr;
}

TVectorFile* CreateVectorFileOf(TKrellCreation creation, TPersistent* AOwner)
{
    if (creation.Self != nullptr)
        return ExistingSelf<TVectorFile>(creation);
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TVectorFile::StaticClass();
    // The class is resolved before the owner is examined, so an unregistered class raises about
    // the class even if the owner is wrong as well.
    TVectorFileClass info = RegisteredVectorFileClass(wanted);
    // A cast of nil gives nil, so this one test refuses both a missing owner and an owner that is
    // no mesh. The file object reports its mesh through Owner, which needs a real one.
    if (dynamic_cast<TGLBaseMesh*>(AOwner) == nullptr)
        throw EInvalidCast();
    // The descriptor's own Create makes the object, so the script receives the class it named
    // rather than the base class. A descriptor that yields nothing is reported as an error instead
    // of returning nil from a constructor.
    TVectorFile* made = info->Create(AOwner);
    if (made == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return made;
}

// For model-file objects, which take the stream alone. The mesh versions further down also carry a
// file name and so need wrappers of their own.
template <class C> void LoadFromStreamOf(TKrellSelf<C> self, TStream* aStream)
{
    self->LoadFromStream(&Referenced(aStream));
}

template <class C> void SaveToStreamOf(TKrellSelf<C> self, TStream* aStream)
{
    self->SaveToStream(&Referenced(aStream));
}

TClass FindExtOf(TKrellSelf<TVectorFileFormatsList> self, const std::string& ext)
{
    // The engine answers with a descriptor and scripts expect a class reference, so the result is
    // translated on the way out.
    return ClassOf(self->FindExt(ext));
}

TClass FindFromFileNameOf(TKrellSelf<TVectorFileFormatsList> self, const std::string& fileName)
{
    return ClassOf(self->FindFromFileName(fileName));
}

void AddFormatOf(TKrellSelf<TVectorFileFormatsList> self, const std::string& Ext, const std::string& Desc,
                 int32_t DescID, TClass AClass)
{
    // The class must already be known to RegisteredVectorFileClass, so a script can add a further
    // extension for a known format but cannot bring in a class the engine has no descriptor for.
    self->Add(Ext, Desc, DescID, RegisteredVectorFileClass(AClass));
}

void BuildFilterStringsOf(TKrellSelf<TVectorFileFormatsList> self, TClass vectorFileClass, std::string& descriptions,
                          std::string& filters, bool formatsThatCanBeOpened, bool formatsThatCanBeSaved)
{
    // The class narrows the filter and is translated first, so an unknown one raises before either
    // text is touched. The descriptions and filters are references because the script receives
    // both results in its own variables.
    self->BuildFilterStrings(RegisteredVectorFileClass(vectorFileClass), descriptions, filters, formatsThatCanBeOpened,
                             formatsThatCanBeSaved);
}

void RemoveFormatOf(TKrellSelf<TVectorFileFormatsList> self, TClass AClass)
{
    // Removing resolves the class through the same list it is removed from, so a second removal of
    // a class that has no entry left raises, except for the two classes that are always known.
    self->Remove(RegisteredVectorFileClass(AClass));
}

void RegisterVectorFileFormatOf(const std::string& aExtension, const std::string& aDescription, TClass aClass)
{
    // The class reference is resolved while the arguments are being prepared, so nothing is
    // registered when it is nil or unknown.
    RegisterVectorFileFormat(aExtension, aDescription, RegisteredVectorFileClass(aClass));
}

void UnregisterVectorFileClassOf(TClass aClass)
{
    // Nil and unknown classes raise here instead of being ignored, which tells a script that it
    // named the wrong class.
    UnregisterVectorFileClass(RegisteredVectorFileClass(aClass));
}

// ---- meshes

template <class C>
bool MeshRayCastIntersectOf(TKrellSelf<C> self, const TVector& rayStart, const TVector& rayVector,
                            TObject* intersectPoint, TObject* intersectNormal)
{
    // The hit point and the normal are optional results, declared as PVector with nil defaults.
    // They arrive as object pointers, and ScriptVector turns each one into the argument that the
    // engine call takes.
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

void AddDataFromStreamOf(TKrellSelf<TGLBaseMesh> self, const std::string& filename, TStream* aStream)
{
    // The file name goes along with the stream unchanged; only the stream needs the step from
    // script reference to pointer.
    self->AddDataFromStream(filename, &Referenced(aStream));
}

// A template because the base mesh and the actor each register their own LoadFromStream line, and
// each has to call the method of its own class.
template <class C> void MeshLoadFromStreamOf(TKrellSelf<C> self, const std::string& filename, TStream* aStream)
{
    self->LoadFromStream(filename, &Referenced(aStream));
}

void MeshSaveToStreamOf(TKrellSelf<TGLBaseMesh> self, const std::string& fileName, TStream* aStream)
{
    self->SaveToStream(fileName, &Referenced(aStream));
}

std::string LastLoadedFilenameOf(TKrellSelf<TGLBaseMesh> self)
{
    // The text is returned by value, so the script receives its own copy and does not depend on
    // the mesh keeping the name.
    return self->LastLoadedFilename();
}

void SetAutoScalingOf(TKrellSelf<TGLBaseMesh> self, TGLCoordinates3* value)
{
    // Stands in for the engine's setter so that the assigned coordinates go through Referenced; a
    // plain setter binding would pass the pointer on unexamined by this layer.
    self->SetAutoScaling(&Referenced(value));
}

bool OctreeRayCastIntersectOf(TKrellSelf<TGLFreeForm> self, const TVector& rayStart, const TVector& rayVector,
                              TObject* intersectPoint, TObject* intersectNormal)
{
    // The same handling of optional results as in the plain ray cast, but on the free form's
    // octree, which a script builds with BuildOctree.
    return self->OctreeRayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint),
                                        ScriptVector(intersectNormal));
}

bool OctreeSphereSweepIntersectOf(TKrellSelf<TGLFreeForm> self, const TVector& rayStart, const TVector& rayVector,
                                  float velocity, float radius, TObject* intersectPoint, TObject* intersectNormal)
{
    // Velocity and radius stand between the ray and the results, in the order of the declaration.
    // Both are single-precision numbers, so a swap of the two would compile without notice.
    return self->OctreeSphereSweepIntersect(rayStart, rayVector, velocity, radius, ScriptVector(intersectPoint),
                                            ScriptVector(intersectNormal));
}

// ---- actors

void SetAnimationOf(TKrellSelf<TActorAnimations> self, int32_t index, TActorAnimation* value)
{
    // The assigned animation is required and goes through Referenced; the index is passed on as it
    // was given.
    self->SetItems(index, &Referenced(value));
}

void AnimationsLoadFromStreamOf(TKrellSelf<TActorAnimations> self, TStream* aStream)
{
    self->LoadFromStream(&Referenced(aStream));
}

void AnimationsSaveToStreamOf(TKrellSelf<TActorAnimations> self, TStream* aStream)
{
    self->SaveToStream(&Referenced(aStream));
}

void SetToStringsOf(TKrellSelf<TActorAnimations> self, TStrings* aStrings)
{
    // The string list is the target that the engine fills, so it is required, unlike the optional
    // lists of the triangle methods.
    self->SetToStrings(&Referenced(aStrings));
}

// SwitchToAnimation exists by name, by object and by index. Giving each form a wrapper with its
// own name avoids casts at the registration and leaves no doubt about which overload a script line
// reaches.
void SwitchByNameOf(TKrellSelf<TGLActor> self, const std::string& animationName, bool smooth)
{
    self->SwitchToAnimation(animationName, smooth);
}

// The object is passed without Referenced, so a nil animation reaches the engine's own overload
// and is dealt with there.
void SwitchByObjectOf(TKrellSelf<TGLActor> self, TActorAnimation* anAnimation, bool smooth)
{
    self->SwitchToAnimation(anAnimation, smooth);
}

void SwitchByIndexOf(TKrellSelf<TGLActor> self, int32_t animationIndex, bool smooth)
{
    self->SwitchToAnimation(animationIndex, smooth);
}

void SetCurrentFrameDirectOf(TKrellSelf<TGLActor> self, int32_t Value)
{
    // The wrapper gives the binding a free function with a plain int32_t parameter, matching the
    // Integer of the declaration.
    self->SetCurrentFrameDirect(Value);
}

void ActorDoProgressOf(TKrellSelf<TGLActor> self, const TProgressTimes& progressTime)
{
    self->DoProgress(progressTime);
}

// These declarations are repeated word for word by many classes below. Sharing the text keeps them
// alike; a class whose line differs, such as one declared dynamic or abstract, spells out its own.
const char* const cReadFromFilerOverride = "procedure ReadFromFiler(reader : TVirtualReader); override;";
const char* const cWriteToFilerOverride = "procedure WriteToFiler(writer : TVirtualWriter); override;";
const char* const cAddToTrianglesOverride = "procedure AddToTriangles(aList : TAffineVectorList; aTexCoords : "
                                            "TAffineVectorList = nil; aNormals : TAffineVectorList = nil); override;";
const char* const cBuildListOverride = "procedure BuildList(var mrci : TRenderContextInfo); override;";

} // namespace

// Enumerations, sets and array types are entered first, then the classes with the records they
// use, and the routines and variables last. A base such as TFaceGroup stands before
// TFGVertexIndexList, which builds on it. A member bound with a nullptr setter is read-only for
// scripts, and a wrapper replaces the engine member wherever an argument has to be checked or
// converted.
void RegisterGLVectorFileObjects(TBindingUnit& u)
{
    // Both are entered as pointer types by name alone, with no element type, which matches the
    // void pointers that the wrappers return for them.
    u.PointerType("PMatrixArray");
    u.PointerType("PVerticesBoneWeights");
    u.RttiType<TMeshAutoCentering>();
    u.RttiType<TMeshAutoCenterings>();
    u.RttiType<TMeshObjectMode>();
    u.RttiType<TSkeletonFrameTransform>();
    u.RttiType<TMeshObjectRenderingOption>();
    u.RttiType<TMeshObjectRenderingOptions>();
    u.RttiType<TVBOBuffer>();
    u.RttiType<TVBOBuffers>();
    // Indexes 0 to 134217727 make 134217728 elements, the same number as cMaxBoneWeights. The two
    // have to change together, or the size checks would allow more entries than the script type
    // can index.
    u.ArrayType("TVertexBoneWeightArray", "TVertexBoneWeight", 0, 134217727);
    // Each element of this outer array is itself a pointer to a row of weights, so the table is
    // reached in two steps: first the vertex, then the bone.
    u.ArrayType("TVerticesBoneWeights", "PVertexBoneWeightArray", 0, 268435455);
    u.DynamicArrayType("TVertexBoneWeightDynArray", "TVertexBoneWeight");
    u.RttiType<TFaceGroupMeshMode>();
    u.RttiType<TMeshNormalsOrientation>();
    u.RttiType<TGLActorOption>();
    u.RttiType<TGLActorOptions>();
    u.RttiType<TActorAnimationReference>();
    u.Alias("TActorAnimationName", "String");
    u.RttiType<TActorFrameInterpolation>();
    u.RttiType<TActorAnimationMode>();

    {
        using C = TBaseMeshObject;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ExtractTrianglesOf>("function ExtractTriangles(texCoords : TAffineVectorList = nil; normals : "
                                      "TAffineVectorList = nil) : TAffineVectorList; dynamic;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildNormalsOf>("procedure BuildNormals(vertexIndices : TIntegerList; mode : TMeshObjectMode; "
                                  "normalIndices : TIntegerList = nil);");
        // Clear is declared dynamic here and override in descendants such as TMeshObject, which
        // register their own line for it.
        c.Method<&C::Clear>("procedure Clear; dynamic;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::Translate>("procedure Translate(const delta : TAffineVector); dynamic;");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Name, &C::SetName>("Name", "String");
        c.Property<&C::Visible, &C::SetVisible>("Visible", "Boolean");
        c.Property<&C::Vertices, &C::SetVertices>("Vertices", "TAffineVectorList");
        c.Property<&C::Normals, &C::SetNormals>("Normals", "TAffineVectorList");
    }
    {
        using C = TSkeletonFrame;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        // The template arguments name the class, the engine factory and the owner type. The owner
        // type must agree with the declaration text, since the compiler cannot compare the two.
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TSkeletonFrameList>>(
            "constructor CreateOwned(aOwner : TSkeletonFrameList);");
        c.Destructor("destructor Destroy; override;");
        // Handing out the matrices gives an address that lasts only as long as the frame keeps
        // them; FlushLocalMatrixList below is one of the calls that end it.
        c.Method<&LocalMatrixListOf>("function LocalMatrixList : PMatrixArray;");
        c.Method<&C::ConvertQuaternionsToRotations>(
            "procedure ConvertQuaternionsToRotations(KeepQuaternions : Boolean = True);");
        c.Method<&C::ConvertRotationsToQuaternions>(
            "procedure ConvertRotationsToQuaternions(KeepRotations : Boolean = True);");
        c.Method<&C::FlushLocalMatrixList>("procedure FlushLocalMatrixList;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TSkeletonFrameList");
        c.Property<&C::Name, &C::SetName>("Name", "String");
        c.Property<&C::Position, &C::SetPosition>("Position", "TAffineVectorList");
        c.Property<&C::Rotation, &C::SetRotation>("Rotation", "TAffineVectorList");
        c.Property<&C::Quaternion, &C::SetQuaternion>("Quaternion", "TQuaternionList");
        c.Property<&C::TransformMode, &C::SetTransformMode>("TransformMode", "TSkeletonFrameTransform");
    }
    {
        using C = TSkeletonFrameList;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TPersistent>>("constructor CreateOwned(AOwner : TPersistent);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&C::ConvertQuaternionsToRotations>("procedure ConvertQuaternionsToRotations( KeepQuaternions : "
                                                    "Boolean = True; SetTransformMode : Boolean = True);");
        c.Method<&C::ConvertRotationsToQuaternions>("procedure ConvertRotationsToQuaternions( KeepRotations : "
                                                    "Boolean = True; SetTransformMode : Boolean = True);");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TPersistent");
        // Items has no setter, so a frame enters the list through CreateOwned and not by
        // assignment. Count is given as well, which tells the binding how many items there are.
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TSkeletonFrame; Default;");
    }
    {
        using C = TSkeletonBoneList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<&CreateOwnedBoneListOf>("constructor CreateOwned(aOwner : TSkeleton);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::BoneByID>("function BoneByID(anID : Integer) : TSkeletonBone; virtual;");
        c.Method<&C::BoneByName>("function BoneByName(const aName : String) : TSkeletonBone; virtual;");
        c.Method<&C::BoneCount>("function BoneCount : Integer;");
        // BuildList has no body in this class and is registered as abstract. The root list and the
        // bone register the same method with the refusing wrapper instead.
        c.Abstract<&C::BuildList>("procedure BuildList(var mrci : TRenderContextInfo); virtual; abstract;");
        c.Method<&C::PrepareGlobalMatrices>("procedure PrepareGlobalMatrices; virtual;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Skeleton, nullptr>("Skeleton", "TSkeleton");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TSkeletonBone; Default;");
    }
    {
        using C = TSkeletonRootBoneList;
        auto& c = u.Class<C>();
        c.Method<&RenderBuildListOf>(cBuildListOverride);
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        // Writable on the root list, whereas a bone's GlobalMatrix below is a read-only property.
        c.Property<&C::GlobalMatrix, &C::SetGlobalMatrix>("GlobalMatrix", "TMatrix");
    }
    {
        using C = TSkeletonBone;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TSkeletonBoneList>>(
            "constructor CreateOwned(aOwner : TSkeletonBoneList);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::BoneByID>("function BoneByID(anID : Integer) : TSkeletonBone; override;");
        c.Method<&C::BoneByName>("function BoneByName(const aName : String) : TSkeletonBone; override;");
        c.Method<&RenderBuildListOf>(cBuildListOverride);
        c.Method<&C::Clean>("procedure Clean; override;");
        c.Method<&C::PrepareGlobalMatrices>("procedure PrepareGlobalMatrices; override;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        // Bones take a new global matrix through this method and not through the property, which
        // has no setter. The ragdoll form next to it is a separate entry point with its own matrix
        // argument.
        c.Method<&C::SetGlobalMatrix>("procedure SetGlobalMatrix(const Matrix : TMatrix);");
        c.Method<&C::SetGlobalMatrixForRagDoll>("procedure SetGlobalMatrixForRagDoll(const RagDollMatrix : TMatrix);");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TSkeletonBoneList");
        c.Property<&C::Name, &C::SetName>("Name", "String");
        c.Property<&C::BoneID, &C::SetBoneID>("BoneID", "Integer");
        c.Property<&C::Color, &C::SetColor>("Color", "Cardinal");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TSkeletonBone; Default;");
        c.Property<&C::GlobalMatrix, nullptr>("GlobalMatrix", "TMatrix");
    }
    {
        using C = TSkeletonCollider;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TSkeletonColliderList>>(
            "constructor CreateOwned(AOwner : TSkeletonColliderList);");
        c.Method<&C::AlignCollider>("procedure AlignCollider; virtual;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TSkeletonColliderList");
        // The bone and the local matrix can be assigned, while the global matrix is only read;
        // AlignCollider is the call that scripts have for bringing a collider into line.
        c.Property<&C::Bone, &C::SetBone>("Bone", "TSkeletonBone");
        c.Property<&C::LocalMatrix, &C::SetLocalMatrix>("LocalMatrix", "TMatrix");
        c.Property<&C::GlobalMatrix, nullptr>("GlobalMatrix", "TMatrix");
        c.Property<&C::AutoUpdate, &C::SetAutoUpdate>("AutoUpdate", "Boolean");
    }
    {
        using C = TSkeletonColliderList;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TPersistent>>("constructor CreateOwned(AOwner : TPersistent);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AlignColliders>("procedure AlignColliders;");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TPersistent");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TSkeletonCollider; Default;");
    }
    // The record is entered before TSkeleton, whose BlendedLerps takes an open array of it. The
    // three list fields are raw object references inside the record, which is why BlendedLerpsOf
    // examines them on each call and does not rely on how they were filled.
    u.Record<TBlendedLerpInfo>("TBlendedLerpInfo")
        .Field("frameIndex1", "Integer", &TBlendedLerpInfo::frameIndex1)
        .Field("frameIndex2", "Integer", &TBlendedLerpInfo::frameIndex2)
        .Field("lerpFactor", "Single", &TBlendedLerpInfo::lerpFactor)
        .Field("weight", "Single", &TBlendedLerpInfo::weight)
        .Field("externalPositions", "TAffineVectorList", &TBlendedLerpInfo::externalPositions)
        .Field("externalRotations", "TAffineVectorList", &TBlendedLerpInfo::externalRotations)
        .Field("externalQuaternions", "TQuaternionList", &TBlendedLerpInfo::externalQuaternions);
    {
        using C = TSkeleton;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TGLBaseMesh>>("constructor CreateOwned(AOwner : TGLBaseMesh);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::BoneByID>("function BoneByID(anID : Integer) : TSkeletonBone;");
        c.Method<&C::BoneByName>("function BoneByName(const aName : String) : TSkeletonBone;");
        c.Method<&C::BoneCount>("function BoneCount : Integer;");
        c.Method<&BlendedLerpsOf>("procedure BlendedLerps(const lerpInfos : array of TBlendedLerpInfo);");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&C::FlushBoneByIDCache>("procedure FlushBoneByIDCache;");
        c.Method<&C::Lerp>("procedure Lerp(frameIndex1, frameIndex2 : Integer; lerpFactor : Single);");
        c.Method<&C::MakeSkeletalRotationDelta>("procedure MakeSkeletalRotationDelta(startFrame, endFrame : Integer);");
        c.Method<&C::MakeSkeletalTranslationStatic>(
            "procedure MakeSkeletalTranslationStatic(startFrame, endFrame : Integer);");
        c.Method<&C::MorphMesh>("procedure MorphMesh(normalize : Boolean);");
        // MorphTo exists for a frame number and for a frame object. The casts pick one overload
        // each, and the script tells them apart by the argument's type.
        c.Method<static_cast<void (C::*)(int)>(&C::MorphTo)>("procedure MorphTo(frameIndex : Integer); overload;");
        c.Method<static_cast<void (C::*)(TSkeletonFrame*)>(&C::MorphTo)>(
            "procedure MorphTo(frame : TSkeletonFrame); overload;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::StartRagdoll>("procedure StartRagdoll;");
        c.Method<&C::StopRagdoll>("procedure StopRagdoll;");
        c.Method<&SynchronizeSkeletonOf>("procedure Synchronize(reference : TSkeleton);");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TGLBaseMesh");
        // Root bones, frames and colliders have setters, but the owner does not: a skeleton
        // receives its mesh when it is made with CreateOwned.
        c.Property<&C::RootBones, &C::SetRootBones>("RootBones", "TSkeletonRootBoneList");
        c.Property<&C::Frames, &C::SetFrames>("Frames", "TSkeletonFrameList");
        // Reading is bound to the engine directly and writing to the wrapper, since only an
        // assigned frame needs the step through Referenced.
        c.Property<&C::CurrentFrame, &SetCurrentFrameOf>("CurrentFrame", "TSkeletonFrame");
        c.Property<&C::Colliders, &C::SetColliders>("Colliders", "TSkeletonColliderList");
        c.Property<&C::MorphInvisibleParts, &C::SetMorphInvisibleParts>("MorphInvisibleParts", "Boolean");
    }
    {
        using C = TMeshObject;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        // Bound to the mesh object's own wrapper and not to CreateOwnedOf, because scripts may
        // name a descendant such as TSkeletonMeshObject here, and CreateOwnedOf serves a single
        // class.
        c.Method<&CreateOwnedMeshObjectOf>("constructor CreateOwned(AOwner : TMeshObjectList);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ExtractTrianglesOf>("function ExtractTriangles(texCoords : TAffineVectorList = nil; normals : "
                                      "TAffineVectorList = nil) : TAffineVectorList; override;");
        c.Method<&C::PointInObject>("function PointInObject(const aPoint : TAffineVector) : Boolean; virtual;");
        c.Method<&C::TriangleCount>("function TriangleCount : Integer; dynamic;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // BuildList is declared virtual in this class rather than override, so the shared
        // declaration text does not fit, though the refusing wrapper does.
        c.Method<&RenderBuildListOf>("procedure BuildList(var mrci : TRenderContextInfo); virtual;");
        c.Method<&C::BuildTangentSpace>(
            "procedure BuildTangentSpace( buildBinormals : Boolean = True; buildTangents : Boolean = True);");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&C::DropMaterialLibraryCache>("procedure DropMaterialLibraryCache;");
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max : TAffineVector); dynamic;");
        // Each overload is an instance of the same template. The list and vector types must be
        // paired as here, TVectorList with TVector and TAffineVectorList with TAffineVector,
        // because the engine call is resolved from both.
        c.Method<&GetTriangleDataOf<TVectorList, TVector>>(
            "procedure GetTriangleData(tri : Integer; list : TVectorList; var v0, v1, v2 : TVector); overload;");
        c.Method<&GetTriangleDataOf<TAffineVectorList, TAffineVector>>(
            "procedure GetTriangleData(tri : Integer; list : TAffineVectorList; var v0, v1, v2 : TAffineVector); "
            "overload;");
        c.Method<&C::Prepare>("procedure Prepare; dynamic;");
        c.Method<&RenderBuildListOf>("procedure PrepareBuildList(var mrci : TRenderContextInfo); virtual;");
        c.Method<&C::PrepareMaterialLibraryCache>(
            "procedure PrepareMaterialLibraryCache(matLib : TGLMaterialLibrary);");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&SetTriangleDataOf<TVectorList, TVector>>(
            "procedure SetTriangleData(tri : Integer; list : TVectorList; const v0, v1, v2 : TVector); overload;");
        c.Method<&SetTriangleDataOf<TAffineVectorList, TAffineVector>>(
            "procedure SetTriangleData(tri : Integer; list : TAffineVectorList; const v0, v1, v2 : TAffineVector); "
            "overload;");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TMeshObjectList");
        c.Property<&C::Mode, &C::SetMode>("Mode", "TMeshObjectMode");
        c.Property<&C::TexCoords, &C::SetTexCoords>("TexCoords", "TAffineVectorList");
        c.Property<&C::LightMapTexCoords, &C::SetLightMapTexCoords>("LightMapTexCoords", "TAffineVectorList");
        c.Property<&C::Colors, &C::SetColors>("Colors", "TVectorList");
        // The collection of face groups cannot be replaced, only filled: new groups are attached
        // to it by their own CreateOwned.
        c.Property<&C::FaceGroups, nullptr>("FaceGroups", "TFaceGroups");
        c.Property<&C::RenderingOptions, &C::SetRenderingOptions>("RenderingOptions", "TMeshObjectRenderingOptions");
        c.Property<&C::UseVBO, &C::SetUseVBO>("UseVBO", "boolean");
        // No count accessor is given here, unlike the Items properties, because extra lists come
        // into being when they are asked for. The range is enforced by the two wrappers instead.
        c.IndexedProperty<&GetTexCoordsExOf, &SetTexCoordsExOf>(
            "Property TexCoordsEx[index : Integer]:TVectorList; Default;");
        c.Property<&C::Binormals, &C::SetBinormals>("Binormals", "TVectorList");
        c.Property<&C::Tangents, &C::SetTangents>("Tangents", "TVectorList");
        // Reading needs no check, so the engine's getter is bound directly; only the setter is
        // replaced by the bounded one.
        c.Property<&C::BinormalsTexCoordIndex, &SetBinormalsTexCoordIndexOf>("BinormalsTexCoordIndex", "Integer");
        c.Property<&C::TangentsTexCoordIndex, &SetTangentsTexCoordIndexOf>("TangentsTexCoordIndex", "Integer");
    }
    {
        using C = TMeshObjectList;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TGLBaseMesh>>("constructor CreateOwned(aOwner : TGLBaseMesh);");
        c.Destructor("destructor Destroy; override;");
        // Bound straight to the engine, in contrast to the mesh object's version; the nil defaults
        // live in the declaration text in both cases.
        c.Method<&C::ExtractTriangles>("function ExtractTriangles(texCoords : TAffineVectorList = nil; normals : "
                                       "TAffineVectorList = nil) : TAffineVectorList;");
        c.Method<&C::FindMeshByName>("function FindMeshByName(MeshName : String) : TMeshObject;");
        c.Method<&C::MorphTargetCount>("function MorphTargetCount : Integer;");
        c.Method<&C::TriangleCount>("function TriangleCount : Integer;");
        c.Method<&RenderBuildListOf>("procedure BuildList(var mrci : TRenderContextInfo); virtual;");
        c.Method<&C::BuildTangentSpace>(
            "procedure BuildTangentSpace( buildBinormals : Boolean = True; buildTangents : Boolean = True);");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&C::DropMaterialLibraryCache>("procedure DropMaterialLibraryCache;");
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max : TAffineVector);");
        c.Method<&C::Lerp>("procedure Lerp(morphTargetIndex1, morphTargetIndex2 : Integer; lerpFactor : Single);");
        c.Method<&C::MorphTo>("procedure MorphTo(morphTargetIndex : Integer);");
        c.Method<&C::Prepare>("procedure Prepare; dynamic;");
        // Preparing a display is refused just as building one is, because both lines take a render
        // context; Prepare above takes none and is bound to the engine.
        c.Method<&RenderBuildListOf>("procedure PrepareBuildList(var mrci : TRenderContextInfo); virtual;");
        c.Method<&C::PrepareMaterialLibraryCache>(
            "procedure PrepareMaterialLibraryCache(matLib : TGLMaterialLibrary);");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::Translate>("procedure Translate(const delta : TAffineVector);");
        c.Property<&C::UseVBO, &C::SetUseVBO>("UseVBO", "Boolean");
        c.Property<&C::Owner, nullptr>("Owner", "TGLBaseMesh");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TMeshObject; Default;");
    }
    {
        using C = TMeshMorphTarget;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TMeshMorphTargetList>>(
            "constructor CreateOwned(AOwner : TMeshMorphTargetList);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Owner, nullptr>("Owner", "TMeshMorphTargetList");
    }
    {
        using C = TMeshMorphTargetList;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TPersistent>>("constructor CreateOwned(AOwner : TPersistent);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::Translate>("procedure Translate(const delta : TAffineVector);");
        c.Property<&C::Owner, nullptr>("Owner", "TPersistent");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TMeshMorphTarget; Default;");
    }
    {
        using C = TMorphableMeshObject;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Clear>("procedure Clear; override;");
        // The two morph target numbers and the factor go to the engine unchanged; the list class
        // offers the same call for all its mesh objects.
        c.Method<&C::Lerp>(
            "procedure Lerp(morphTargetIndex1, morphTargetIndex2 : Integer; lerpFactor : Single); virtual;");
        c.Method<&C::MorphTo>("procedure MorphTo(morphTargetIndex : Integer); virtual;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::Translate>("procedure Translate(const delta : TAffineVector); override;");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::MorphTargets, nullptr>("MorphTargets", "TMeshMorphTargetList");
    }
    u.Record<TVertexBoneWeight>("TVertexBoneWeight")
        .Field("BoneID", "Integer", &TVertexBoneWeight::BoneID)
        .Field("Weight", "Single", &TVertexBoneWeight::Weight);
    {
        using C = TSkeletonMeshObject;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        // The first form looks for a vertex tied to one bone, the second for one tied to a set of
        // weighted bones. Both casts are written in full because the overloads differ only in
        // their first parameter.
        c.Method<static_cast<int (C::*)(int, const TAffineVector&, const TAffineVector&)>(&C::FindOrAdd)>(
            "function FindOrAdd(boneID : Integer; const vertex, normal : TAffineVector) : Integer; overload;");
        c.Method<static_cast<int (C::*)(const TVertexBoneWeightDynArray&, const TAffineVector&, const TAffineVector&)>(
            &C::FindOrAdd)>("function FindOrAdd(const boneIDs : TVertexBoneWeightDynArray; const vertex, normal : "
                            "TAffineVector) : Integer; overload;");
        c.Method<&C::AddWeightedBones>("procedure AddWeightedBones(const boneIDs : TVertexBoneWeightDynArray);");
        c.Method<&C::AddWeightedBone>("procedure AddWeightedBone(aBoneID : Integer; aWeight : Single);");
        c.Method<&C::ApplyCurrentSkeletonFrame>("procedure ApplyCurrentSkeletonFrame(normalize : Boolean);");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&C::PrepareBoneMatrixInvertedMeshes>("procedure PrepareBoneMatrixInvertedMeshes;");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        // Read-only and typed as a pointer. Scripts fill the table through AddWeightedBone and
        // AddWeightedBones and size it through the three properties below.
        c.Property<&VerticesBonesWeightsOf, nullptr>("VerticesBonesWeights", "PVerticesBoneWeights");
        // Count, capacity and bones per vertex limit one another, so all three setters are
        // wrappers that test the resulting table. Growing several of them means that each single
        // step has to fit with the values already set.
        c.Property<&C::VerticeBoneWeightCount, &SetVerticeBoneWeightCountOf>("VerticeBoneWeightCount", "Integer");
        c.Property<&C::VerticeBoneWeightCapacity, &SetVerticeBoneWeightCapacityOf>("VerticeBoneWeightCapacity",
                                                                                   "Integer");
        c.Property<&C::BonesPerVertex, &SetBonesPerVertexOf>("BonesPerVertex", "Integer");
    }
    {
        using C = TFaceGroup;
        auto& c = u.Class<C>();
        // Declared virtual on the base, so a script can call it through a class reference; the
        // creation wrapper reads that reference and makes the class it names.
        c.Method<&CreateOwnedFaceGroupOf>("constructor CreateOwned(AOwner : TFaceGroups); virtual;");
        c.Destructor("destructor Destroy; override;");
        // Counting triangles is left to the descendants; the vertex index list registers its own
        // version below.
        c.Abstract<&C::TriangleCount>("function TriangleCount : Integer; dynamic; abstract;");
        c.Method<&AddToTrianglesOf<C>>("procedure AddToTriangles(aList : TAffineVectorList; aTexCoords : "
                                       "TAffineVectorList = nil; aNormals : TAffineVectorList = nil); dynamic;");
        c.Abstract<&C::BuildList>("procedure BuildList(var mrci : TRenderContextInfo); virtual; abstract;");
        c.Method<&C::DropMaterialLibraryCache>("procedure DropMaterialLibraryCache;");
        c.Method<&C::Prepare>("procedure Prepare; dynamic;");
        c.Method<&C::PrepareMaterialLibraryCache>(
            "procedure PrepareMaterialLibraryCache(matLib : TGLMaterialLibrary);");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::Reverse>("procedure Reverse; dynamic;");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        // One of the few owner properties that can be written here: a face group can be moved to
        // another collection, while mesh objects, bones and frames keep the owner they were given.
        c.Property<&C::Owner, &SetFaceGroupOwnerOf>("Owner", "TFaceGroups");
        c.Property<&C::MaterialName, &C::SetMaterialName>("MaterialName", "String");
        // The cached material is only shown to scripts. It is filled and dropped by the library
        // cache methods above, so assigning it by hand would set it apart from the material name.
        c.Property<&C::MaterialCache, nullptr>("MaterialCache", "TGLLibMaterial");
        c.Property<&C::LightMapIndex, &C::SetLightMapIndex>("LightMapIndex", "Integer");
    }
    {
        using C = TFGVertexIndexList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetNormal>("function GetNormal : TAffineVector;");
        c.Method<&C::TriangleCount>("function TriangleCount : Integer; override;");
        c.Method<&C::Add>("procedure Add(idx : Integer);");
        c.Method<&AddToTrianglesOf<C>>(cAddToTrianglesOverride);
        c.Method<&RenderBuildListOf>(cBuildListOverride);
        c.Method<&C::ConvertToList>("procedure ConvertToList;");
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max : TAffineVector);");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::Reverse>("procedure Reverse; override;");
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::Mode, &C::SetMode>("Mode", "TFaceGroupMeshMode");
        c.Property<&C::VertexIndices, &C::SetVertexIndices>("VertexIndices", "TIntegerList");
    }
    {
        using C = TFGVertexNormalTexIndexList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        // Three indexes are added in one call so that vertex, normal and texture coordinate lists
        // stay equally long. The cast selects this form by its parameters.
        c.Method<static_cast<void (C::*)(int, int, int)>(&C::Add)>(
            "procedure Add(vertexIdx, normalIdx, texCoordIdx : Integer);");
        c.Method<&AddToTrianglesOf<C>>(cAddToTrianglesOverride);
        c.Method<&RenderBuildListOf>(cBuildListOverride);
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::NormalIndices, &C::SetNormalIndices>("NormalIndices", "TIntegerList");
        c.Property<&C::TexCoordIndices, &C::SetTexCoordIndices>("TexCoordIndices", "TIntegerList");
    }
    {
        using C = TFGIndexTexCoordList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        // A texture coordinate comes either as a vector or as separate s and t values, two
        // overloads of one name that the casts keep apart.
        c.Method<static_cast<void (C::*)(int, const TAffineVector&)>(&C::Add)>(
            "procedure Add(idx : Integer; const texCoord : TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(int, float, float)>(&C::Add)>(
            "procedure Add(idx : Integer; const s, t : Single); overload;");
        c.Method<&AddToTrianglesOf<C>>(cAddToTrianglesOverride);
        c.Method<&RenderBuildListOf>(cBuildListOverride);
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&WriteToFilerOf<C>>(cWriteToFilerOverride);
        c.Property<&C::TexCoords, &C::SetTexCoords>("TexCoords", "TAffineVectorList");
    }
    {
        using C = TFaceGroups;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, &C::CreateOwned, TMeshObject>>("constructor CreateOwned(AOwner : TMeshObject);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::MaterialLibrary>("function MaterialLibrary : TGLMaterialLibrary;");
        // The declaration is spelled out because the collection does not override anything here,
        // while the wrapper is the same template that the single face groups use.
        c.Method<&AddToTrianglesOf<C>>("procedure AddToTriangles(aList : TAffineVectorList; aTexCoords : "
                                       "TAffineVectorList = nil; aNormals : TAffineVectorList = nil);");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.Method<&C::DropMaterialLibraryCache>("procedure DropMaterialLibraryCache;");
        c.Method<&C::PrepareMaterialLibraryCache>(
            "procedure PrepareMaterialLibraryCache(matLib : TGLMaterialLibrary);");
        c.Method<&ReadFromFilerOf<C>>(cReadFromFilerOverride);
        c.Method<&C::SortByMaterial>("procedure SortByMaterial;");
        c.Property<&C::Owner, nullptr>("Owner", "TMeshObject");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[Index: Integer]:TFaceGroup; Default;");
    }
    {
        using C = TVectorFile;
        auto& c = u.Class<C>();
        // The creation wrapper checks the class against the formats list and the owner against the
        // mesh class, so neither a class without a descriptor nor a file without a mesh results.
        c.Method<&CreateVectorFileOf>("constructor Create(AOwner : TPersistent); override;");
        c.Method<&C::Owner>("function Owner : TGLBaseMesh;");
        c.Property<&C::NormalsOrientation, &C::SetNormalsOrientation>("NormalsOrientation", "TMeshNormalsOrientation");
    }
    {
        using C = TGLGLSMVectorFile;
        auto& c = u.Class<C>();
        // Registered as a method with a creation record in the self position, since a class
        // function can be called without an instance.
        c.Method<&GLSMCapabilitiesOf>("class function Capabilities : TDataFileCapabilities; override;");
        c.Method<&LoadFromStreamOf<C>>("procedure LoadFromStream(aStream : TStream); override;");
        c.Method<&SaveToStreamOf<C>>("procedure SaveToStream(aStream : TStream); override;");
    }
    {
        using C = TGLBaseMesh;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::BarycenterAbsolutePosition>("function BarycenterAbsolutePosition : TVector; override;");
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&C::GetBarycenter>("function GetBarycenter : TAffineVector;");
        c.Method<&LastLoadedFilenameOf>("function LastLoadedFilename : string;");
        c.Method<&MeshRayCastIntersectOf<C>>("function RayCastIntersect(const rayStart, rayVector : TVector; "
                                             "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                             "Boolean; override;");
        c.Method<&C::AddDataFromFile>("procedure AddDataFromFile(const filename : String); dynamic;");
        c.Method<&AddDataFromStreamOf>(
            "procedure AddDataFromStream(const filename : String; aStream : TStream); dynamic;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // A script can call neither BuildList nor DoRender on a mesh with success. The lines still
        // exist, so the names resolve and the call ends in a clear error.
        c.Method<&RenderBuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::BuildSilhouetteConnectivityData>("procedure BuildSilhouetteConnectivityData;");
        c.Method<&RenderDoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max : TAffineVector);");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const filename : String); dynamic;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        c.Method<&MeshLoadFromStreamOf<C>>(
            "procedure LoadFromStream(const filename : String; aStream : TStream); dynamic;");
        c.Method<&C::PerformAutoCentering>("procedure PerformAutoCentering; dynamic;");
        c.Method<&C::PerformAutoScaling>("procedure PerformAutoScaling; dynamic;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); dynamic;");
        c.Method<&MeshSaveToStreamOf>("procedure SaveToStream(const fileName : String; aStream : TStream); dynamic;");
        c.Method<&C::StructureChanged>("procedure StructureChanged; override;");
        // Unlike StructureChanged, this form has no override marker: it belongs to the mesh class,
        // and descendants registered below do not list it again.
        c.Method<&C::StructureChangedNoPrepare>("procedure StructureChangedNoPrepare;");
        // Mesh objects and skeleton are parts of the mesh and have no setters; scripts add to them
        // or clear them in place, whereas the material libraries further down can be exchanged.
        c.Property<&C::MeshObjects, nullptr>("MeshObjects", "TMeshObjectList");
        c.Property<&C::Skeleton, nullptr>("Skeleton", "TSkeleton");
        c.Property<&C::AutoCentering, &C::SetAutoCentering>("AutoCentering", "TMeshAutoCenterings");
        // The wrapper takes TGLCoordinates3 while the declaration says TGLCoordinates. The script
        // name is the one scripts know, and the C++ type is the one the engine setter expects.
        c.Property<&C::AutoScaling, &SetAutoScalingOf>("AutoScaling", "TGLCoordinates");
        c.Property<&C::MaterialLibrary, &C::SetMaterialLibrary>("MaterialLibrary", "TGLMaterialLibrary");
        c.Property<&C::UseMeshMaterials, &C::SetUseMeshMaterials>("UseMeshMaterials", "Boolean");
        c.Property<&C::LightmapLibrary, &C::SetLightmapLibrary>("LightmapLibrary", "TGLMaterialLibrary");
        c.Property<&C::IgnoreMissingTextures, &C::SetIgnoreMissingTextures>("IgnoreMissingTextures", "Boolean");
        c.Property<&C::NormalsOrientation, &C::SetNormalsOrientation>("NormalsOrientation", "TMeshNormalsOrientation");
        c.Property<&C::OverlaySkeleton, &C::SetOverlaySkeleton>("OverlaySkeleton", "Boolean");
    }
    {
        using C = TGLFreeForm;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::OctreeAABBIntersect>("function OctreeAABBIntersect(const AABB: TAABB; objMatrix,invObjMatrix: "
                                          "TMatrix; triangles:TAffineVectorList=nil): boolean;");
        // The octree queries depend on a tree, which BuildOctree makes; its default depth of 3 is
        // part of the declaration text only.
        c.Method<&C::OctreePointInMesh>("function OctreePointInMesh(const Point : TVector) : Boolean;");
        c.Method<&OctreeRayCastIntersectOf>("function OctreeRayCastIntersect(const rayStart, rayVector : TVector; "
                                            "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                            "Boolean;");
        c.Method<&OctreeSphereSweepIntersectOf>(
            "function OctreeSphereSweepIntersect(const rayStart, rayVector : TVector; const velocity, radius: "
            "Single; intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean;");
        c.Method<&C::OctreeTriangleIntersect>(
            "function OctreeTriangleIntersect(const v1, v2, v3 : TAffineVector) : Boolean;");
        c.Method<&C::BuildOctree>("procedure BuildOctree(TreeDepth: integer = 3);");
        // Read-only, because the tree has to match the mesh it was built from; a new one comes
        // from BuildOctree.
        c.Property<&C::Octree, nullptr>("Octree", "TOctree");
    }
    {
        using C = TActorAnimation;
        auto& c = u.Class<C>();
        // Goes through the wrapper that compares the collection's item class, so an animation
        // cannot be slipped into a collection of other items.
        c.Method<&CreateAnimationOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::OwnerActor>("function OwnerActor : TGLActor;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::MakeSkeletalRotationDelta>("procedure MakeSkeletalRotationDelta;");
        c.Method<&C::MakeSkeletalTranslationStatic>("procedure MakeSkeletalTranslationStatic;");
        c.Property<&C::AsString, &C::SetAsString>("AsString", "String");
    }
    {
        using C = TActorAnimations;
        auto& c = u.Class<C>();
        // The owner is an actor and not just any component, which the template argument enforces
        // and which OwnerActor of an animation relies on for its result type.
        c.Constructor<TGLActor*>("constructor Create(AOwner : TGLActor);");
        c.Method<&C::Add>("function Add : TActorAnimation;");
        c.Method<&C::FindFrame>(
            "function FindFrame(aFrame : Integer; aReference : TActorAnimationReference) : TActorAnimation;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TActorAnimation;");
        c.Method<&C::FindName>("function FindName(const aName : String) : TActorAnimation;");
        c.Method<&C::Last>("function Last : TActorAnimation;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String);");
        c.Method<&AnimationsLoadFromStreamOf>("procedure LoadFromStream(aStream : TStream);");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String);");
        c.Method<&AnimationsSaveToStreamOf>("procedure SaveToStream(aStream : TStream);");
        c.Method<&SetToStringsOf>("procedure SetToStrings(aStrings : TStrings);");
        // The only Items property in this unit with a setter: assigning to an index hands the
        // given animation to the engine's SetItems through the wrapper.
        c.IndexedProperty<&C::Items, &SetAnimationOf, &C::Count>(
            "Property Items[index : Integer]:TActorAnimation; Default;");
    }
    {
        using C = TGLBaseAnimationControler;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
    // No members are added here, so the class is registered by name and offers scripts what its
    // ancestors declare.
    u.Class<TGLAnimationControler>();
    {
        using C = TGLActor;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::CurrentAnimation>("function CurrentAnimation : String;");
        c.Method<&C::FrameCount>("function FrameCount : Integer;");
        c.Method<&C::isSwitchingAnimation>("function isSwitchingAnimation : boolean;");
        c.Method<&C::NextFrameIndex>("function NextFrameIndex : Integer;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&RenderBuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&ActorDoProgressOf>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        // The actor's own version is named through the template argument, separate from the base
        // mesh's line, because the actor overrides the method.
        c.Method<&MeshLoadFromStreamOf<C>>(
            "procedure LoadFromStream(const filename : String; aStream : TStream); override;");
        c.Method<&C::NextFrame>("procedure NextFrame(nbSteps : Integer = 1);");
        c.Method<&C::PrevFrame>("procedure PrevFrame(nbSteps : Integer = 1);");
        c.Method<&SetCurrentFrameDirectOf>("procedure SetCurrentFrameDirect(const Value : Integer);");
        // The default of False for smooth is written in each declaration, since the wrappers take
        // the flag as a required argument.
        c.Method<&SwitchByNameOf>(
            "procedure SwitchToAnimation(const animationName : String; smooth : Boolean = False); overload;");
        c.Method<&SwitchByObjectOf>(
            "procedure SwitchToAnimation(anAnimation : TActorAnimation; smooth : Boolean = False); overload;");
        c.Method<&SwitchByIndexOf>(
            "procedure SwitchToAnimation(animationIndex : Integer; smooth : Boolean = False); overload;");
        c.Method<&C::Synchronize>("procedure Synchronize(referenceActor : TGLActor);");
    }
    u.Class<TVectorFileFormat>();
    {
        using C = TVectorFileFormatsList;
        auto& c = u.Class<C>();
        c.Destructor("destructor Destroy; override;");
        // Scripts see TVectorFileClass in these declarations, while the wrappers work with class
        // references and translate in both directions.
        c.Method<&FindExtOf>("function FindExt(ext : String) : TVectorFileClass;");
        // Bound directly, because an extension is plain text and no class has to be translated;
        // the two flags default to formats that can be opened.
        c.Method<&C::FindExtByIndex>("function FindExtByIndex(index : Integer; formatsThatCanBeOpened : Boolean = "
                                     "True; formatsThatCanBeSaved : Boolean = False) : String;");
        c.Method<&FindFromFileNameOf>("function FindFromFileName(const fileName : String) : TVectorFileClass;");
        c.Method<&AddFormatOf>("procedure Add(const Ext, Desc : String; DescID : Integer; AClass : TVectorFileClass);");
        c.Method<&BuildFilterStringsOf>(
            "procedure BuildFilterStrings(vectorFileClass : TVectorFileClass; var descriptions, filters : String; "
            "formatsThatCanBeOpened : Boolean = True; formatsThatCanBeSaved : Boolean = False);");
        c.Method<&RemoveFormatOf>("procedure Remove(AClass : TVectorFileClass);");
    }
    u.Class<glvectorfileobjects_imp::EInvalidVectorFile>();

    // Hands out the engine's own formats list, the one that RegisteredVectorFileClass searches, so
    // changes a script makes to it count for later class lookups.
    u.Routine<&GetVectorFileFormats>("function GetVectorFileFormats : TVectorFileFormatsList;");
    u.Routine<&VectorFileFormatsFilter>("function VectorFileFormatsFilter : String;");
    u.Routine<&VectorFileFormatsSaveFilter>("function VectorFileFormatsSaveFilter : String;");
    u.Routine<&VectorFileFormatExtensionByIndex>(
        "function VectorFileFormatExtensionByIndex(index : Integer) : String;");
    // Registering and unregistering take a class reference and so need the translating wrappers,
    // unlike the filter routines above, which deal in text and numbers only.
    u.Routine<&RegisterVectorFileFormatOf>(
        "procedure RegisterVectorFileFormat(const aExtension, aDescription: String; aClass : TVectorFileClass);");
    u.Routine<&UnregisterVectorFileClassOf>("procedure UnregisterVectorFileClass(aClass : TVectorFileClass);");

    // Both switches are bound by address, so a script reads and sets the engine's own variables,
    // not copies of them. The script type BOOLEAN has to agree with the size of the C++ variables
    // behind it.
    u.Variable("vGLVectorFileObjectsAllocateMaterials", "BOOLEAN", &vGLVectorFileObjectsAllocateMaterials);
    u.Variable("vGLVectorFileObjectsEnableVBOByDefault", "BOOLEAN", &vGLVectorFileObjectsEnableVBOByDefault);
}

void GLVectorFileObjects_impInitialization()
{
    RunBindingUnit("GLVectorFileObjects_imp", RegisterGLVectorFileObjects);
}

void GLVectorFileObjects_impFinalization()
{
    FinishBindingUnit("GLVectorFileObjects_imp");
}

} // namespace vx
