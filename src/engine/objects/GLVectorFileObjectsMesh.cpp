// The model-file registry with the engine's own mesh format, and the base mesh and free form that load, fit,
// render and intersect the mesh model.
#include "engine/base/GLStrings.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/objects/GLBaseMeshSilhouette.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/System.h"

#include <cmath>
#include <limits>

namespace vx {

namespace {

// The caption of the open filter's entry that lists every pattern.
const char* const cAllFilter = "All";

// The registry, from the first GetVectorFileFormats to the unit's finalisation.
TVectorFileFormatsList* vVectorFileFormats = nullptr;

// A null on either side counts as no match, so callers can pass a format's class without testing
// it first.
bool InheritsFromClass(TVectorFileClass aClass, TVectorFileClass ancestor)
{
    return aClass != nullptr && ancestor != nullptr && aClass->Class->InheritsFrom(ancestor->Class);
}

// The two flags are alternatives, not joint demands: with both set, a format that can only be read
// passes, and so does one that can only be written. With neither set nothing passes.
bool CapabilitiesPass(TVectorFileClass aClass, bool formatsThatCanBeOpened, bool formatsThatCanBeSaved)
{
    const TDataFileCapabilities caps = aClass->Capabilities();
    return (formatsThatCanBeOpened && caps.Contains(dfcRead)) || (formatsThatCanBeSaved && caps.Contains(dfcWrite));
}

// A point (w = 1) or a direction (w = 0) between the object's and the absolute space.
TVector AsPoint(const TVector& v)
{
    return {v[0], v[1], v[2], 1};
}
// With w = 0 the translation part of a matrix has no effect, so a ray direction or normal is
// rotated and scaled but not moved by the object's position.
TVector AsDirection(const TVector& v)
{
    return {v[0], v[1], v[2], 0};
}

} // namespace

// ---- TVectorFile ----

TVectorFile::TVectorFile(TPersistent* AOwner) : TDataFile(AOwner)
{
    // Owner() casts without a check, so the type is tested once here, when the file object is
    // made.
    Assert(dynamic_cast<TGLBaseMesh*>(AOwner) != nullptr, "A model file needs a base mesh as owner");
}

// The static cast relies on the constructor's assertion that the owner is a base mesh.
TGLBaseMesh* TVectorFile::Owner() const
{
    return static_cast<TGLBaseMesh*>(TDataFile::Owner());
}

// The engine's own format is the streamed mesh object list and nothing else. Skeleton, libraries
// and the mesh's own settings are not written by SaveToStream, so they are not to be expected
// here.
void TGLGLSMVectorFile::LoadFromStream(TStream* aStream)
{
    Owner()->MeshObjects()->LoadFromStream(aStream);
}

void TGLGLSMVectorFile::SaveToStream(TStream* aStream)
{
    Owner()->MeshObjects()->SaveToStream(aStream);
}

// ---- The registry ----

TVectorFileFormatsList::~TVectorFileFormatsList()
{
    // The list holds plain pointers to entries made in Add, so each entry is deleted by hand
    // before the list itself is emptied.
    for (int i = 0; i < Count(); ++i)
        delete Items(i);
    inherited::Clear();
}

// The extension is stored in lower case without its dot, the form FindExt compares with.
// Duplicates are not rejected: a second entry for the same extension is appended and hides the
// earlier one from FindExt.
void TVectorFileFormatsList::Add(const std::string& Ext, const std::string& Desc, int DescID, TVectorFileClass AClass)
{
    auto* format = new TVectorFileFormat();
    format->VectorFileClass = AClass;
    format->Extension = LowerCase(Ext);
    format->Description = Desc;
    format->DescResID = DescID;
    inherited::Add(format);
}

TVectorFileClass TVectorFileFormatsList::FindExt(const std::string& ext) const
{
    const std::string lower = LowerCase(ext);
    // The search runs from the newest entry to the oldest, so a later registration overrides an
    // earlier one. If two classes are registered for "glsm", the second is returned until Remove
    // takes it out, and then the first is found again.
    for (int i = Count() - 1; i >= 0; --i)
        if (Items(i)->Extension == lower)
            return Items(i)->VectorFileClass;
    return nullptr;
}

// Turns a file name into the class that reads or writes it, and raises instead of returning null,
// so callers can use the result at once. "Ship.GLSM" gives ".GLSM", the dot is cut, and FindExt
// lowers the rest to "glsm". A name without an extension searches for the empty string.
TVectorFileClass TVectorFileFormatsList::FindFromFileName(const std::string& fileName) const
{
    std::string ext = ExtractFileExt(fileName);
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    TVectorFileClass found = FindExt(ext);
    if (found == nullptr)
        throw EInvalidVectorFile(Format(glsUnknownExtension, {ext}));
    return found;
}

void TVectorFileFormatsList::Remove(TVectorFileClass AClass)
{
    // Going backwards keeps the indexes still to be visited valid when Delete closes the gap.
    // Descendants of the class are removed along with it.
    for (int i = Count() - 1; i >= 0; --i) {
        TVectorFileFormat* format = Items(i);
        if (InheritsFromClass(format->VectorFileClass, AClass)) {
            // The entry leaves the list before it is freed, so the list never holds a dangling
            // pointer.
            Delete(i);
            delete format;
        }
    }
}

// Builds two strings in one pass: descriptions for a file dialog, with caption and pattern
// separated by bars, and filters with the bare patterns separated by semicolons. For formats A (a)
// and B (b) these are "A (*.a)|*.a|B (*.b)|*.b" and "*.a;*.b". Only descendants of the given class
// that have an extension and pass the capability test are included.
void TVectorFileFormatsList::BuildFilterStrings(TVectorFileClass vectorFileClass, std::string& descriptions,
                                                std::string& filters, bool formatsThatCanBeOpened,
                                                bool formatsThatCanBeSaved)
{
    descriptions.clear();
    filters.clear();
    int count = 0;
    for (int i = 0; i < Count(); ++i) {
        TVectorFileFormat* format = Items(i);
        if (!InheritsFromClass(format->VectorFileClass, vectorFileClass) || format->Extension.empty() ||
            !CapabilitiesPass(format->VectorFileClass, formatsThatCanBeOpened, formatsThatCanBeSaved))
            continue;
        // The separator goes in front of every entry but the first, so neither string ends with
        // one.
        if (count > 0) {
            descriptions += '|';
            filters += ';';
        }
        // The text so far is passed as the first argument and the result replaces it, so each step
        // appends. The indexed specifier %2:s takes the extension a second time, for the pattern
        // after the bar.
        descriptions = Format("%s%s (*.%s)|*.%2:s", {descriptions, format->Description, format->Extension});
        filters += "*." + format->Extension;
        ++count;
    }
    // The combined entry is put in front only for opening and only if there is more than one
    // format. With A and B the list begins "All (*.a;*.b)|*.a;*.b|". A save dialog gets no such
    // entry, because one concrete format has to be chosen there.
    if (count > 1 && !formatsThatCanBeSaved)
        descriptions = Format("%s (%s)|%1:s|%s", {std::string(cAllFilter), filters, descriptions});
}

// The index is one-based and counts only the formats that pass the capability test, in order of
// registration. If the second of three formats cannot be opened, index 2 yields the third one's
// extension when asking for openable formats. An index below 1 or past the end gives an empty
// string.
std::string TVectorFileFormatsList::FindExtByIndex(int index, bool formatsThatCanBeOpened,
                                                   bool formatsThatCanBeSaved) const
{
    if (index < 1)
        return "";
    int seen = 0;
    for (int i = 0; i < Count(); ++i) {
        TVectorFileFormat* format = Items(i);
        if (!CapabilitiesPass(format->VectorFileClass, formatsThatCanBeOpened, formatsThatCanBeSaved))
            continue;
        if (++seen == index)
            return format->Extension;
    }
    return "";
}

// The list is created on first use, so units can register their formats in any order at start-up
// without depending on this unit having been initialised.
TVectorFileFormatsList* GetVectorFileFormats()
{
    if (vVectorFileFormats == nullptr)
        vVectorFileFormats = new TVectorFileFormatsList();
    return vVectorFileFormats;
}

void RegisterVectorFileFormat(const std::string& aExtension, const std::string& aDescription, TVectorFileClass aClass)
{
    // The class itself is registered as well as the format entry. The finalisation undoes this for
    // every class still in the list.
    RegisterClass(aClass->Class);
    GetVectorFileFormats()->Add(aExtension, aDescription, 0, aClass);
}

void UnregisterVectorFileClass(TVectorFileClass aClass)
{
    // The pointer is tested directly instead of calling GetVectorFileFormats, so that
    // unregistering after the finalisation does not create the list again.
    if (vVectorFileFormats != nullptr)
        vVectorFileFormats->Remove(aClass);
}

std::string VectorFileFormatsFilter()
{
    std::string descriptions, filters;
    GetVectorFileFormats()->BuildFilterStrings(VectorFileClassOf<TVectorFile>(), descriptions, filters, true, false);
    return descriptions;
}

std::string VectorFileFormatsSaveFilter()
{
    std::string descriptions, filters;
    GetVectorFileFormats()->BuildFilterStrings(VectorFileClassOf<TVectorFile>(), descriptions, filters, false, true);
    return descriptions;
}

std::string VectorFileFormatExtensionByIndex(int index)
{
    return GetVectorFileFormats()->FindExtByIndex(index, true, false);
}

// ---- Unit start-up ----

namespace {

// The classes that component streams and object-list archives name.
std::vector<TClass> StreamedClasses()
{
    // Start-up and finalisation both walk this one list, so a class added here is registered and
    // unregistered without a further change.
    return {TGLFreeForm::StaticClass(), TGLActor::StaticClass(), TSkeleton::StaticClass(),
            TSkeletonFrame::StaticClass(), TSkeletonBone::StaticClass(), TSkeletonMeshObject::StaticClass(),
            TMeshObject::StaticClass(), TSkeletonFrameList::StaticClass(), TMeshMorphTarget::StaticClass(),
            TMorphableMeshObject::StaticClass(), TFaceGroup::StaticClass(), TFGVertexIndexList::StaticClass(),
            TFGVertexNormalTexIndexList::StaticClass(), TGLAnimationControler::StaticClass(),
            TFGIndexTexCoordList::StaticClass(), TSkeletonCollider::StaticClass(), TSkeletonColliderList::StaticClass(),
            // Lists that archives of the lists above name as well.
            TMeshObjectList::StaticClass(), TFaceGroups::StaticClass(), TMeshMorphTargetList::StaticClass(),
            TSkeletonRootBoneList::StaticClass()};
}

} // namespace

// Formats and streamed classes must be registered before the first model or component stream is
// read, since both are looked up at run time.
void GLVectorFileObjectsInitialization()
{
    RegisterVectorFileFormat("glsm", "GLStage Mesh", VectorFileClassOf<TGLGLSMVectorFile>());
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void GLVectorFileObjectsFinalization()
{
    // The format classes are unregistered while the list can still name them, and only then is the
    // list deleted. Setting the pointer to null makes a second call, or a late
    // UnregisterVectorFileClass, harmless to the list.
    for (TClass cls : StreamedClasses())
        UnRegisterClass(cls);
    if (vVectorFileFormats != nullptr) {
        for (int i = 0; i < vVectorFileFormats->Count(); ++i)
            UnRegisterClass(vVectorFileFormats->Items(i)->VectorFileClass->Class);
        delete vVectorFileFormats;
        vVectorFileFormats = nullptr;
    }
}

// ---- TGLBaseMesh ----

TGLBaseMesh::TGLBaseMesh(TComponent* AOwner) : TGLBaseMesh(AOwner, nullptr) {}

// A descendant can pass in a mesh object list of its own; with null a plain one is created. Either
// way the mesh owns the list from here on, and the destructor deletes it.
TGLBaseMesh::TGLBaseMesh(TComponent* AOwner, TMeshObjectList* meshObjects)
    : TGLStageObject(AOwner), meshObjects_(meshObjects)
{
    TGLObjectStyles styles = ObjectStyle();
    styles.Include(osDoesTemperWithColorsOrFaceWinding);
    SetObjectStyle(styles);
    if (meshObjects_ == nullptr)
        meshObjects_ = new TMeshObjectList(this);
    if (skeleton_ == nullptr)
        skeleton_ = new TSkeleton(this);
    // A factor of 1 on each axis is the neutral value, for which PerformAutoScaling leaves the
    // vertices alone.
    autoScaling_ = std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 1}, csPoint);
}

TGLBaseMesh::~TGLBaseMesh()
{
    // The order matters: dropping the material cache still calls into the mesh object list, so it
    // has to come before that list is deleted. The libraries are detached so that their removal
    // listeners cannot call back into a destroyed mesh.
    FreeSilhouetteConnectivity();
    DropMaterialLibraryCache();
    ReplaceLibrary(materialLibrary_, nullptr, true);
    ReplaceLibrary(lightmapLibrary_, nullptr, true);
    delete skeleton_;
    skeleton_ = nullptr;
    delete meshObjects_;
    meshObjects_ = nullptr;
    autoScaling_.reset();
}

// Swaps the library in one of the two slots and moves the free notification and the removal
// listener with it. The slot is passed by reference, and its address tells which of the two
// members it is. Pass oldAlive as false when the old library is already being destroyed, as it
// must not be touched then.
void TGLBaseMesh::ReplaceLibrary(TGLMaterialLibrary*& slot, TGLMaterialLibrary* value, bool oldAlive)
{
    // One library may fill both slots: the links stay while the other slot still holds it.
    TGLMaterialLibrary* other = &slot == &materialLibrary_ ? lightmapLibrary_ : materialLibrary_;
    // If library L sits in both slots and only the lightmap slot is changed, L keeps its links
    // because the material slot still needs them. They are removed when the second slot lets go.
    if (slot != nullptr && oldAlive && slot != other) {
        slot->Materials()->RemoveRemovalListener(this);
        slot->RemoveFreeNotification(this);
    }
    slot = value;
    if (value != nullptr) {
        value->FreeNotification(this);
        value->Materials()->AddRemovalListener(this, [this](TCollectionItem*) { LibMaterialRemoved(); });
    }
}

void TGLBaseMesh::LibMaterialRemoved()
{
    // Face groups may point at the material (also when a sort filled their cache): they look their materials up
    // again at the next render, and the display list, which may apply the material, is compiled again.
    meshObjects_->DropMaterialLibraryCache();
    materialLibraryCachePrepared_ = false;
    StructureChangedNoPrepare();
}

void TGLBaseMesh::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    // The cache refers to materials of the old library, so it is dropped before the slot changes.
    DropMaterialLibraryCache();
    // DestroyHandle also releases the handles of whatever libraries the slots hold, so it has to
    // run while the old library is still in its slot.
    if (materialLibrary_ != nullptr)
        DestroyHandle();
    ReplaceLibrary(materialLibrary_, value, true);
    StructureChanged();
}

void TGLBaseMesh::SetLightmapLibrary(TGLMaterialLibrary* value)
{
    if (value == lightmapLibrary_)
        return;
    // As with the material library, the handles are released while the old lightmap library can
    // still be reached through the slot.
    if (lightmapLibrary_ != nullptr)
        DestroyHandle();
    ReplaceLibrary(lightmapLibrary_, value, true);
    StructureChanged();
}

void TGLBaseMesh::SetNormalsOrientation(TMeshNormalsOrientation value)
{
    if (value == normalsOrientation_)
        return;
    normalsOrientation_ = value;
    StructureChanged();
}

void TGLBaseMesh::SetUseMeshMaterials(bool value)
{
    if (value == useMeshMaterials_)
        return;
    useMeshMaterials_ = value;
    // Without mesh materials the render does not use the cache, so the looked-up materials are let
    // go at once.
    if (!value)
        DropMaterialLibraryCache();
    StructureChanged();
}

void TGLBaseMesh::SetOverlaySkeleton(bool value)
{
    if (value == overlaySkeleton_)
        return;
    overlaySkeleton_ = value;
    // The flag does not alter the mesh data, so a change notice is enough and the mesh objects are
    // not prepared again.
    NotifyChange(this);
}

void TGLBaseMesh::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // The library is being freed: its materials are gone already, so it is only forgotten.
        if (AComponent == materialLibrary_) {
            DropMaterialLibraryCache();
            ReplaceLibrary(materialLibrary_, nullptr, false);
            StructureChanged();
        }
        // This is a second test and not an else branch, because the same library may fill both
        // slots and both must then be forgotten.
        if (AComponent == lightmapLibrary_) {
            ReplaceLibrary(lightmapLibrary_, nullptr, false);
            StructureChanged();
        }
    }
    inherited::Notification(AComponent, Operation);
}

void TGLBaseMesh::Assign(TPersistent* Source)
{
    // A source of another class skips the whole block and is left to the inherited Assign.
    if (auto* src = dynamic_cast<TGLBaseMesh*>(Source)) {
        skeleton_->Clear();
        normalsOrientation_ = src->normalsOrientation_;
        DropMaterialLibraryCache();
        // The slots go through ReplaceLibrary rather than a plain assignment, so that this mesh
        // gets its own notifications from the source's libraries.
        ReplaceLibrary(materialLibrary_, src->materialLibrary_, true);
        ReplaceLibrary(lightmapLibrary_, src->lightmapLibrary_, true);
        axisAlignedDimensionsCache_ = src->axisAlignedDimensionsCache_;
        useMeshMaterials_ = src->useMeshMaterials_;
        overlaySkeleton_ = src->overlaySkeleton_;
        ignoreMissingTextures_ = src->ignoreMissingTextures_;
        autoCentering_ = src->autoCentering_;
        autoScaling_->Assign(src->autoScaling_.get());
        skeleton_->Assign(src->skeleton_);
        skeleton_->RootBones()->PrepareGlobalMatrices();
        meshObjects_->Assign(src->meshObjects_);
    }
    inherited::Assign(Source);
}

void TGLBaseMesh::PrepareVectorFile(TVectorFile* aFile)
{
    aFile->SetNormalsOrientation(normalsOrientation_);
}

void TGLBaseMesh::PrepareMesh()
{
    StructureChanged();
}

// The shared reading step of loading and adding: it picks the class by file name, builds a
// short-lived file object owned by this mesh and lets it fill the mesh object list. The name
// serves only for the choice of format and as the resource name; the data comes from the stream.
// Clearing and cleaning up are left to the callers.
void TGLBaseMesh::ReadModel(const std::string& filename, TStream* aStream)
{
    // Connectivity data describes the mesh before the read, so it is dropped, and
    // GenerateSilhouette works from the current mesh until the data is built again.
    FreeSilhouetteConnectivity();
    TVectorFileClass cls = GetVectorFileFormats()->FindFromFileName(filename);
    std::unique_ptr<TVectorFile> file(cls->Create(this));
    file->SetResourceName(filename);
    PrepareVectorFile(file.get());
    TGLStage* scene = Scene();
    // The scene is held in update mode while the reader changes the mesh. EndUpdate has to be
    // reached on both paths, or the scene would stay in that mode after a failed read. A mesh
    // outside a scene has nothing to hold.
    if (scene != nullptr)
        scene->BeginUpdate();
    try {
        file->LoadFromStream(aStream);
    } catch (...) {
        if (scene != nullptr)
            scene->EndUpdate();
        throw;
    }
    if (scene != nullptr)
        scene->EndUpdate();
}

void TGLBaseMesh::LoadFromFile(const std::string& filename)
{
    // The name is cleared first, so it stays empty if the file cannot be opened. In that case the
    // current model is kept, since clearing it is left to LoadFromStream.
    lastLoadedFilename_.clear();
    if (filename.empty())
        return;
    std::unique_ptr<TStream> stream(CreateFileStream(filename, fmOpenRead | fmShareDenyNone));
    LoadFromStream(filename, stream.get());
    lastLoadedFilename_ = filename;
}

// Replaces the model: old mesh objects and bones go first, then the data is read, scaled, centred
// and prepared. An empty name only clears the remembered name and leaves the model as it is.
void TGLBaseMesh::LoadFromStream(const std::string& filename, TStream* aStream)
{
    lastLoadedFilename_.clear();
    if (filename.empty())
        return;
    meshObjects_->Clear();
    skeleton_->Clear();
    try {
        ReadModel(filename, aStream);
        lastLoadedFilename_ = filename;
        // Both steps rewrite the vertices themselves, so they come before PrepareMesh, which
        // resets the cached dimensions and prepares the final data. Centring measures the vertices
        // as already scaled.
        PerformAutoScaling();
        PerformAutoCentering();
        PrepareMesh();
    } catch (...) {
        // Half a model is never shown.
        lastLoadedFilename_.clear();
        meshObjects_->Clear();
        skeleton_->Clear();
        StructureChanged();
        throw;
    }
}

// Unlike LoadFromFile this keeps the present model and the remembered file name, and appends the
// new mesh objects.
void TGLBaseMesh::AddDataFromFile(const std::string& filename)
{
    if (filename.empty())
        return;
    std::unique_ptr<TStream> stream(CreateFileStream(filename, fmOpenRead | fmShareDenyNone));
    AddDataFromStream(filename, stream.get());
}

void TGLBaseMesh::AddDataFromStream(const std::string& filename, TStream* aStream)
{
    if (filename.empty())
        return;
    // A model that fails to read adds nothing: the mesh objects its reader had begun go again.
    const int kept = meshObjects_->Count();
    try {
        ReadModel(filename, aStream);
    } catch (...) {
        // Readers append, so everything from index kept upwards belongs to the failed read. With 3
        // objects before and 5 now, indexes 4 and 3 are removed, the last first so that the rest
        // keep their places.
        for (int last = meshObjects_->Count() - 1; last >= kept; --last) {
            TMeshObject* begun = meshObjects_->Items(last);
            meshObjects_->Delete(last);
            delete begun;
        }
        StructureChanged();
        throw;
    }
    // Added data is not scaled or centred: those passes go over the whole list and would change
    // the objects that were there before.
    PrepareMesh();
}

void TGLBaseMesh::SaveToFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    // The target's name also selects the format, through SaveToStream, so an unknown extension
    // raises an error.
    SaveFileStream(fileName, [&](TStream& stream) { SaveToStream(fileName, &stream); });
}

void TGLBaseMesh::SaveToStream(const std::string& fileName, TStream* aStream)
{
    if (fileName.empty())
        return;
    TVectorFileClass cls = GetVectorFileFormats()->FindFromFileName(fileName);
    std::unique_ptr<TVectorFile> file(cls->Create(this));
    file->SetResourceName(fileName);
    PrepareVectorFile(file.get());
    file->SaveToStream(aStream);
}

void TGLBaseMesh::PerformAutoScaling()
{
    const TVector s = autoScaling_->AsVector();
    // Exact comparison is intended here: only factors of exactly 1 skip the pass over the
    // vertices.
    if (s[0] == 1 && s[1] == 1 && s[2] == 1)
        return;
    const TAffineVector factors{s[0], s[1], s[2]};
    for (int i = 0; i < meshObjects_->Count(); ++i)
        meshObjects_->Items(i)->Vertices()->Scale(factors);
}

void TGLBaseMesh::PerformAutoCentering()
{
    // Nothing to move: no pass over the vertices.
    if (autoCentering_.Empty())
        return;
    TAffineVector delta{0, 0, 0};
    // The barycentre option takes precedence: when it is set, the single-axis options are not
    // looked at and all three axes move.
    if (autoCentering_.Contains(macUseBarycenter)) {
        delta = VectorNegate(GetBarycenter());
    } else {
        TAffineVector min, max;
        GetExtents(min, max);
        const TMeshAutoCentering axes[3] = {macCenterX, macCenterY, macCenterZ};
        for (int k = 0; k < 3; ++k)
            if (autoCentering_.Contains(axes[k]))
                delta[k] = -(min[k] + max[k]) / 2;
    }
    meshObjects_->Translate(delta);
}

void TGLBaseMesh::GetExtents(TAffineVector& min, TAffineVector& max)
{
    // Starting from reversed infinities lets the first mesh object set both bounds without a
    // special case. With no mesh objects the bounds come back still reversed, with min above max.
    const float inf = std::numeric_limits<float>::infinity();
    min = {inf, inf, inf};
    max = {-inf, -inf, -inf};
    for (int i = 0; i < meshObjects_->Count(); ++i) {
        TAffineVector lo, hi;
        meshObjects_->Items(i)->GetExtents(lo, hi);
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], lo[k]);
            max[k] = std::max(max[k], hi[k]);
        }
    }
}

// Each mesh object adds its share to one running sum and count, so the result is weighted by those
// counts and not averaged per object. A count of zero yields the origin and avoids a division by
// zero.
TAffineVector TGLBaseMesh::GetBarycenter()
{
    TAffineVector sum{0, 0, 0};
    int count = 0;
    for (int i = 0; i < meshObjects_->Count(); ++i)
        meshObjects_->Items(i)->AddToBarycenterSum(sum, count);
    if (count == 0)
        return {0, 0, 0};
    return VectorScale(sum, 1.0f / static_cast<float>(count));
}

// Returns half the box size on each axis, worked out on demand. A negative first component marks
// the cache as out of date, which no real half size can be; StructureChanged sets it. A box from
// -1 to 3 gives (3 - -1) / 2 = 2.
TVector TGLBaseMesh::AxisAlignedDimensionsUnscaled()
{
    if (axisAlignedDimensionsCache_[0] < 0) {
        TAffineVector min, max;
        meshObjects_->GetExtents(min, max);
        axisAlignedDimensionsCache_ = {(max[0] - min[0]) / 2, (max[1] - min[1]) / 2, (max[2] - min[2]) / 2, 0};
    }
    return axisAlignedDimensionsCache_;
}

// The point is the centre of the bounding box, not the vertex average of GetBarycenter. A box from
// (0, 0, 0) to (4, 2, 2) gives (2, 1, 1) in local space, which is then taken to absolute space
// with w = 1 so that the object's position counts.
TVector TGLBaseMesh::BarycenterAbsolutePosition()
{
    TAffineVector min, max;
    meshObjects_->GetExtents(min, max);
    const TVector centre{(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2, 1};
    return LocalToAbsolute(centre);
}

// To be called after any change to the geometry or the materials in use: it invalidates the cached
// dimensions and the material cache and prepares the mesh objects again before the inherited step.
void TGLBaseMesh::StructureChanged()
{
    axisAlignedDimensionsCache_[0] = -1;
    DropMaterialLibraryCache();
    meshObjects_->Prepare();
    inherited::StructureChanged();
}

// Skips the preparation and keeps the cached dimensions, so it suits changes that leave the
// vertices alone, such as a removed material.
void TGLBaseMesh::StructureChangedNoPrepare()
{
    inherited::StructureChanged();
}

// Has the mesh objects look up their materials in the library. The flag records that this was
// done, so DoRender does it once and not on each frame.
void TGLBaseMesh::PrepareMaterialLibraryCache()
{
    if (materialLibraryCachePrepared_)
        DropMaterialLibraryCache();
    meshObjects_->PrepareMaterialLibraryCache(materialLibrary_);
    materialLibraryCachePrepared_ = true;
}

void TGLBaseMesh::DropMaterialLibraryCache()
{
    // The flag makes repeated calls cheap, which matters because several setters drop the cache
    // and then call StructureChanged, which drops it again.
    if (!materialLibraryCachePrepared_)
        return;
    meshObjects_->DropMaterialLibraryCache();
    materialLibraryCachePrepared_ = false;
}

void TGLBaseMesh::PrepareBuildList(TRenderContextInfo& rci)
{
    meshObjects_->PrepareBuildList(rci);
    if (lightmapLibrary_ != nullptr)
        lightmapLibrary_->Materials()->PrepareBuildList();
}

void TGLBaseMesh::DestroyHandle()
{
    // The libraries' handles go along with the mesh's own. A library shared with other objects is
    // affected for them too.
    if (materialLibrary_ != nullptr)
        materialLibrary_->DestroyHandles();
    if (lightmapLibrary_ != nullptr)
        lightmapLibrary_->DestroyHandles();
    inherited::DestroyHandle();
}

void TGLBaseMesh::BuildList(TRenderContextInfo& rci)
{
    meshObjects_->BuildList(rci);
}

void TGLBaseMesh::RenderMesh(TRenderContextInfo& rci)
{
    // With direct drawing or amalgamation the geometry is issued on the spot; otherwise the
    // display list behind the handle is called.
    if (ObjectStyle().Contains(osDirectDraw) || rci.amalgamating)
        BuildList(rci);
    else
        glCallList(GetHandle(rci));
}

// Draws the mesh between matching state changes: the second texture unit is forbidden, then the
// front face inverted, and both are undone on the normal and the failing path alike. With
// ignoreMaterials set, only geometry is drawn, without any material or library set-up. Children
// come last, when the mesh's own state has been restored.
void TGLBaseMesh::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    const bool forbidSecondUnit = lightmapLibrary_ != nullptr;
    if (forbidSecondUnit)
        xglForbidSecondTextureUnit();
    if (renderSelf) {
        Assert(normalsOrientation_ == mnoDefault || normalsOrientation_ == mnoInvert, "Unknown normals orientation");
        const bool invert = normalsOrientation_ == mnoInvert;
        if (invert)
            rci.GLStates->InvertGLFrontFace();
        bool materialApplied = false;
        try {
            if (rci.ignoreMaterials) {
                RenderMesh(rci);
            } else {
                if (useMeshMaterials_ && materialLibrary_ != nullptr) {
                    rci.materialLibrary = materialLibrary_;
                    if (!materialLibraryCachePrepared_)
                        PrepareMaterialLibraryCache();
                } else {
                    rci.materialLibrary = nullptr;
                }
                rci.lightmapLibrary = lightmapLibrary_;
                // The preparation is needed only when BuildList is about to run for a new list or
                // for amalgamation. A mesh whose list already exists skips it, as does direct
                // drawing outside amalgamation.
                if (rci.amalgamating || (!ListHandleAllocated() && !ObjectStyle().Contains(osDirectDraw)))
                    PrepareBuildList(rci);
                Material()->Apply(rci);
                materialApplied = true;
                bool again = false;
                do {
                    RenderMesh(rci);
                    // The flag is lowered before UnApply and takes its result afterwards. If
                    // UnApply itself raises, the handler below does not call it again; if
                    // RenderMesh raises in a later pass, the flag is true and the handler finishes
                    // the material.
                    materialApplied = false;
                    again = Material()->UnApply(rci);
                    materialApplied = again;
                } while (again);
                // The same context goes on to the children, which must not look up names in this
                // mesh's library.
                rci.materialLibrary = nullptr;
            }
        } catch (...) {
            // A mesh that raises while drawn (a lightmap that is not 2D) leaves the frame as it found it: the
            // later objects and frames draw with their own material, front face and second texture unit.
            if (materialApplied)
                while (Material()->UnApply(rci)) {
                }
            rci.materialLibrary = nullptr;
            if (invert)
                rci.GLStates->InvertGLFrontFace();
            if (forbidSecondUnit)
                xglAllowSecondTextureUnit();
            throw;
        }
        if (invert)
            rci.GLStates->InvertGLFrontFace();
    }
    if (forbidSecondUnit)
        xglAllowSecondTextureUnit();
    if (renderChildren && Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// Tests the ray against every triangle and keeps the nearest hit, so the cost grows with the size
// of the mesh. The ray is taken to local space once instead of transforming all the vertices. Both
// output pointers may be null, and on a miss they are not written.
bool TGLBaseMesh::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                   PVector intersectNormal)
{
    std::unique_ptr<TAffineVectorList> triangles(meshObjects_->ExtractTriangles());
    const TVector localStart = AbsoluteToLocal(AsPoint(rayStart));
    const TVector localVector = AbsoluteToLocal(AsDirection(rayVector));
    bool found = false;
    float best = 0;
    TVector bestPoint{}, bestNormal{};
    // Three consecutive entries form one triangle; the bound i + 2 keeps an incomplete last group
    // from being read.
    for (int i = 0; i + 2 < triangles->Count(); i += 3) {
        TVector point, normal;
        if (!RayCastTriangleIntersect(localStart, localVector, (*triangles)[i], (*triangles)[i + 1],
                                      (*triangles)[i + 2], &point, &normal))
            continue;
        // Squared distance is enough for comparing and saves a square root. It is measured in
        // local space, from the local start of the ray.
        const float d = VectorDistance2(localStart, point);
        if (!found || d < best) {
            found = true;
            best = d;
            bestPoint = point;
            bestNormal = normal;
        }
    }
    if (!found)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(AsPoint(bestPoint));
    if (intersectNormal != nullptr) {
        *intersectNormal = LocalToAbsolute(AsDirection(bestNormal));
        // An inverted mesh shows its other side, so the reported normal is turned to agree with
        // what is drawn.
        if (normalsOrientation_ == mnoInvert)
            NegateVector(*intersectNormal);
    }
    return true;
}

void TGLBaseMesh::FreeSilhouetteConnectivity()
{
    delete connectivity_;
    connectivity_ = nullptr;
}

// Uses the prepared connectivity if there is one; otherwise it builds a temporary one for this
// call, which gives a result without BuildSilhouetteConnectivityData but repeats that work every
// time.
TGLSilhouette* TGLBaseMesh::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    TGLSilhouette* silhouette = nullptr;
    if (connectivity_ != nullptr) {
        connectivity_->BuildSilhouette(silhouetteParameters, silhouette, true);
    } else {
        TGLBaseMeshConnectivity connectivity(this);
        connectivity.BuildSilhouette(silhouetteParameters, silhouette, true);
    }
    return silhouette;
}

// Keeps connectivity only if every mesh object is in face group mode and all its groups are vertex
// index lists. One object or group of another kind ends the method with no stored data, and
// GenerateSilhouette then takes its temporary route.
void TGLBaseMesh::BuildSilhouetteConnectivityData()
{
    FreeSilhouetteConnectivity();
    for (int i = 0; i < meshObjects_->Count(); ++i) {
        TMeshObject* mo = meshObjects_->Items(i);
        if (mo->Mode() != momFaceGroups)
            return;
        for (int g = 0; g < mo->FaceGroups()->Count(); ++g)
            if (dynamic_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(g)) == nullptr)
                return;
    }
    connectivity_ = new TGLBaseMeshConnectivity(this);
}

// ---- TGLFreeForm ----

TGLFreeForm::TGLFreeForm(TComponent* AOwner) : TGLBaseMesh(AOwner)
{
    SetUseMeshMaterials(true);
}

TGLFreeForm::~TGLFreeForm()
{
    // The octree is released here, before the base destructor frees the mesh objects.
    octree_.reset();
}

void TGLFreeForm::Publish(TPublisher& p)
{
    using F = TGLFreeForm;
    p.Property("AutoCentering", &F::AutoCentering, &F::SetAutoCentering).Default(TMeshAutoCenterings{}.Bits());
    p.Property("AutoScaling", &F::AutoScaling, &F::SetAutoScaling);
    p.Property("MaterialLibrary", &F::MaterialLibrary, &F::SetMaterialLibrary);
    p.Property("LightmapLibrary", &F::LightmapLibrary, &F::SetLightmapLibrary);
    // The default given here has to match the value the constructor sets.
    p.Property("UseMeshMaterials", &F::UseMeshMaterials, &F::SetUseMeshMaterials).Default(true);
    p.Property("NormalsOrientation", &F::NormalsOrientation, &F::SetNormalsOrientation).Default(mnoDefault);
}

void TGLFreeForm::CheckOctree() const
{
    Assert(octree_ != nullptr, "Octree must have been prepared and setup before use.");
}

// Must be called before any of the octree queries, and again after the geometry changes, because
// the tree is built from the triangles as they are now. An existing octree object is reused, with
// its old nodes disposed of first.
void TGLFreeForm::BuildOctree(int TreeDepth)
{
    if (octree_ == nullptr)
        octree_ = std::make_unique<TOctree>();
    TAffineVector min, max;
    GetExtents(min, max);
    std::unique_ptr<TAffineVectorList> triangles(MeshObjects()->ExtractTriangles());
    octree_->DisposeTree();
    octree_->InitializeTree(min, max, triangles.get(), TreeDepth);
}

// Does the same job as RayCastIntersect but searches the prepared octree instead of all triangles.
// The octree writes its local results straight into the caller's variables, and these are then
// converted in place to absolute space. Either pointer may be null.
bool TGLFreeForm::OctreeRayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                         PVector intersectNormal)
{
    CheckOctree();
    const TVector localStart = AbsoluteToLocal(AsPoint(rayStart));
    const TVector localVector = AbsoluteToLocal(AsDirection(rayVector));
    if (!octree_->RayCastIntersect(localStart, localVector, intersectPoint, intersectNormal))
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(AsPoint(*intersectPoint));
    if (intersectNormal != nullptr) {
        *intersectNormal = LocalToAbsolute(AsDirection(*intersectNormal));
        if (NormalsOrientation() == mnoInvert)
            NegateVector(*intersectNormal);
    }
    return true;
}

// Follows the same path as the ray query. The start and direction are converted to local space,
// but velocity and radius are passed on unchanged, so the octree takes them in local units.
bool TGLFreeForm::OctreeSphereSweepIntersect(const TVector& rayStart, const TVector& rayVector, float velocity,
                                             float radius, PVector intersectPoint, PVector intersectNormal)
{
    CheckOctree();
    const TVector localStart = AbsoluteToLocal(AsPoint(rayStart));
    const TVector localVector = AbsoluteToLocal(AsDirection(rayVector));
    if (!octree_->SphereSweepIntersect(localStart, localVector, velocity, radius, intersectPoint, intersectNormal))
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(AsPoint(*intersectPoint));
    if (intersectNormal != nullptr) {
        *intersectNormal = LocalToAbsolute(AsDirection(*intersectNormal));
        if (NormalsOrientation() == mnoInvert)
            NegateVector(*intersectNormal);
    }
    return true;
}

bool TGLFreeForm::OctreeTriangleIntersect(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3)
{
    CheckOctree();
    return octree_->TriangleIntersect(AbsoluteToLocal(v1), AbsoluteToLocal(v2), AbsoluteToLocal(v3));
}

bool TGLFreeForm::OctreeAABBIntersect(const TAABB& AABB, const TMatrix& objMatrix, const TMatrix& invObjMatrix,
                                      TAffineVectorList* triangles)
{
    CheckOctree();
    // The first matrix leads from the other object's space through absolute space into this mesh's
    // space, and the second leads back. They are built from the supplied inverse and this mesh's
    // own, so invObjMatrix must really be the inverse of objMatrix.
    const TMatrix m1to2 = MatrixMultiply(objMatrix, InvAbsoluteMatrix());
    const TMatrix m2to1 = MatrixMultiply(AbsoluteMatrix(), invObjMatrix);
    return octree_->AABBIntersect(AABB, m1to2, m2to1, triangles);
}

// Sends a ray through the point from outside and counts surfaces: facing normals add one, normals
// along the ray subtract one. At the first hit beyond the point, a positive count means inside.
// This presumes a closed mesh with consistent normals. The direction is random, so calls for the
// same point can take different rays.
bool TGLFreeForm::OctreePointInMesh(const TVector& Point)
{
    CheckOctree();
    // A cheap test first: a point outside the object's bounds needs no ray.
    if (!PointInObject(Point))
        return false;
    const float r = BoundingSphereRadius();
    TVector D{};
    D[0] = static_cast<float>(2 * Random() - 1);
    D[1] = static_cast<float>(2 * Random() - 1);
    D[2] = static_cast<float>(2 * Random() - 1);
    D[3] = 0;
    // A unit direction, and a start two radii back: outside the bounding sphere, so that every surface between
    // the start and the point is crossed.
    const float length = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (length > 0) {
        for (int k = 0; k < 3; ++k)
            D[k] /= length;
    } else {
        // A zero vector cannot be normalised, so a fixed axis takes its place.
        D = {0, 0, 1, 0};
    }
    const TVector P = AsPoint(Point);
    // For a radius of 2 the ray starts 4 units before the point and moves on by 0.0002 after each
    // hit.
    TVector S{P[0] - D[0] * 2 * r, P[1] - D[1] * 2 * r, P[2] - D[2] * 2 * r, 1};
    const float step = r / 10000;
    // A ray crosses each triangle at most once: more hits than triangles means it is stuck.
    const int64_t maxHits = static_cast<int64_t>(octree_->MeshTriangleCount) + 1;
    int c = 0;
    TVector H, N;
    for (int64_t hits = 0; OctreeRayCastIntersect(S, D, &H, &N); ++hits) {
        const TVector toPoint{P[0] - H[0], P[1] - H[1], P[2] - H[2], 0};
        // A negative product means that the hit lies past the point, so all surfaces before it
        // have been counted. Passing through a closed shell in front of the point adds 1 on entry
        // and takes 1 off on exit, leaving 0 and the answer false.
        if (D[0] * toPoint[0] + D[1] * toPoint[1] + D[2] * toPoint[2] < 0)
            return c > 0;
        const float nd = N[0] * D[0] + N[1] * D[1] + N[2] * D[2];
        if (nd > 0)
            --c;
        else if (nd < 0)
            ++c;
        // The next ray starts slightly behind the hit, or it would find the same triangle again.
        const TVector next{H[0] + D[0] * step, H[1] + D[1] * step, H[2] + D[2] * step, 1};
        // In coordinates that are very large against the radius, the step can be lost in float
        // rounding and the start stays where it was. This test and the hit limit both end the loop
        // then.
        if ((next[0] == S[0] && next[1] == S[1] && next[2] == S[2]) || hits >= maxHits)
            return false;
        S = next;
    }
    // No surface lies beyond the point, which cannot happen from within a closed mesh, so the
    // point is outside.
    return false;
}

} // namespace vx
