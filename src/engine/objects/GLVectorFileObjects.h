// The mesh model that every loaded model is read into: mesh objects with their vertex data (positions, normals,
// colours, texture and lightmap coordinates, extra four-component lists), the face groups that index that data in
// one of three ways, and the lists that hold them. They extract triangles for ray casts and collision, build
// normals and tangent spaces, and archive themselves through the engine filers (the body of the engine's own mesh
// file format).
#pragma once

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/GLContext.h"
#include "engine/base/Octree.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorLists.h"
#include "engine/scene/GLStage.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vx {

class TGLActor;
class TGLBaseMesh;
class TGLBaseMeshConnectivity;
class TGLLibMaterial;
class TGLMaterialLibrary;
class TGLTexture;
class TMeshObjectList;
class TFaceGroups;
class TSkeleton;
class TSkeletonBone;
class TSkeletonColliderList;
class TSkeletonFrameList;
class TSkeletonMeshObject;

enum TMeshObjectMode { momTriangles, momTriangleStrip, momFaceGroups };
VX_ENUM_TYPE(TMeshObjectMode, "momTriangles", "momTriangleStrip", "momFaceGroups")

enum TMeshObjectRenderingOption { moroGroupByMaterial };
VX_ENUM_TYPE(TMeshObjectRenderingOption, "moroGroupByMaterial")
using TMeshObjectRenderingOptions = TSet<TMeshObjectRenderingOption>;
VX_SET_TYPE(TMeshObjectRenderingOptions, TMeshObjectRenderingOption)

enum TVBOBuffer { vbVertices, vbNormals, vbColors, vbTexCoords, vbLightMapTexCoords, vbTexCoordsEx };
VX_ENUM_TYPE(TVBOBuffer, "vbVertices", "vbNormals", "vbColors", "vbTexCoords", "vbLightMapTexCoords", "vbTexCoordsEx")
using TVBOBuffers = TSet<TVBOBuffer>;
VX_SET_TYPE(TVBOBuffers, TVBOBuffer)

enum TSkeletonFrameTransform { sftRotation, sftQuaternion };
VX_ENUM_TYPE(TSkeletonFrameTransform, "sftRotation", "sftQuaternion")

enum TFaceGroupMeshMode { fgmmTriangles, fgmmTriangleStrip, fgmmFlatTriangles, fgmmTriangleFan, fgmmQuads };
VX_ENUM_TYPE(TFaceGroupMeshMode, "fgmmTriangles", "fgmmTriangleStrip", "fgmmFlatTriangles", "fgmmTriangleFan",
             "fgmmQuads")

enum TMeshAutoCentering { macCenterX, macCenterY, macCenterZ, macUseBarycenter };
VX_ENUM_TYPE(TMeshAutoCentering, "macCenterX", "macCenterY", "macCenterZ", "macUseBarycenter")
using TMeshAutoCenterings = TSet<TMeshAutoCentering>;
VX_SET_TYPE(TMeshAutoCenterings, TMeshAutoCentering)

enum TMeshNormalsOrientation { mnoDefault, mnoInvert };
VX_ENUM_TYPE(TMeshNormalsOrientation, "mnoDefault", "mnoInvert")

enum TActorAnimationReference { aarMorph, aarSkeleton, aarNone };
VX_ENUM_TYPE(TActorAnimationReference, "aarMorph", "aarSkeleton", "aarNone")

enum TActorFrameInterpolation { afpNone, afpLinear };
VX_ENUM_TYPE(TActorFrameInterpolation, "afpNone", "afpLinear")

enum TActorAnimationMode {
    aamNone,
    aamPlayOnce,
    aamLoop,
    aamBounceForward,
    aamBounceBackward,
    aamLoopBackward,
    aamExternal
};
VX_ENUM_TYPE(TActorAnimationMode, "aamNone", "aamPlayOnce", "aamLoop", "aamBounceForward", "aamBounceBackward",
             "aamLoopBackward", "aamExternal")

enum TGLActorOption { aoSkeletonNormalizeNormals };
VX_ENUM_TYPE(TGLActorOption, "aoSkeletonNormalizeNormals")
using TGLActorOptions = TSet<TGLActorOption>;
VX_SET_TYPE(TGLActorOptions, TGLActorOption)

using TActorAnimationName = std::string;

// Whether model readers give each material group of a file its own face group; True at start-up.
extern bool vGLVectorFileObjectsAllocateMaterials;
// The UseVBO of every mesh object created afterwards; True at start-up.
extern bool vGLVectorFileObjectsEnableVBOByDefault;

// ---- Mesh objects -----------------------------------------------------------------------------------------------

// Named positions and normals.
class TBaseMeshObject : public TPersistentObject {
    VX_CLASS(TBaseMeshObject, TPersistentObject)
public:
    TBaseMeshObject();
    ~TBaseMeshObject() override;

    // Name, Vertices and Normals of another base mesh object (not Visible); other sources go to the parent.
    void Assign(TPersistent* source) override;
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    // Adds the sum of the vertices to sum and their number to count.
    virtual void AddToBarycenterSum(TAffineVector& sum, int& count);
    virtual void Clear();
    virtual void Translate(const TAffineVector& delta);
    // A new triangle list the caller frees; the given lists receive the matching texture coordinates and normals.
    virtual TAffineVectorList* ExtractTriangles(TAffineVectorList* texCoords = nullptr,
                                                TAffineVectorList* normals = nullptr);
    // Normals from the triangles that vertexIndices form in mode (momTriangles or momTriangleStrip): one per vertex,
    // or, with normalIndices, new normals appended and their indices appended to normalIndices.
    void BuildNormals(TIntegerList* vertexIndices, TMeshObjectMode mode, TIntegerList* normalIndices = nullptr);

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    TAffineVectorList* Vertices() const { return vertices_.get(); }
    void SetVertices(TAffineVectorList* value) { vertices_->Assign(value); }
    TAffineVectorList* Normals() const { return normals_.get(); }
    void SetNormals(TAffineVectorList* value) { normals_->Assign(value); }

private:
    std::string name_;
    std::unique_ptr<TAffineVectorList> vertices_;
    std::unique_ptr<TAffineVectorList> normals_;
    bool visible_ = true;
};

// A mesh object: vertex data and how its vertices form faces (one triangle list, one strip, or face groups).
class TMeshObject : public TBaseMeshObject {
    VX_CLASS(TMeshObject, TBaseMeshObject)
public:
    TMeshObject();
    // Creates the object and adds it to AOwner when given.
    static TMeshObject* CreateOwned(TMeshObjectList* AOwner);
    // Leaves Owner.
    ~TMeshObject() override;

    // The vertex lists, the face groups, Mode, RenderingOptions and the tangent-space indices of another mesh
    // object, with fresh copies of its extra lists.
    void Assign(TPersistent* source) override;
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    void Clear() override;
    TAffineVectorList* ExtractTriangles(TAffineVectorList* texCoords = nullptr,
                                        TAffineVectorList* normals = nullptr) override;
    virtual bool PointInObject(const TAffineVector& aPoint);
    virtual int TriangleCount();
    virtual void GetExtents(TAffineVector& min, TAffineVector& max);
    // Marks every buffer for a new upload and prepares the face groups.
    virtual void Prepare();

    // The face groups' materials prepare their display lists (face-group mode with a library in mrci).
    virtual void PrepareBuildList(TRenderContextInfo& mrci);
    // Draws the mesh object: its triangles or strip, or its face groups with their materials.
    virtual void BuildList(TRenderContextInfo& mrci);
    // Points OpenGL's client arrays at the vertex data (or its buffer objects). A list shorter than Vertices is
    // left unbound. Once bound, only a changed texture-coordinate mapping is followed, unless forced.
    void BindArrays(TRenderContextInfo& mrci, bool evenIfAlreadyBound = false);
    void UnbindArrays(TRenderContextInfo& mrci);
    // Texture unit 1 on or off for the lightmaps; the arrays must be bound.
    void EnableLightMapUnit(TRenderContextInfo& mrci);
    void DisableLightMapUnit(TRenderContextInfo& mrci);
    // Uploads each non-empty list whose buffer is not current.
    void UploadBufferObjects();
    bool ArraysBound() const { return arraysBound_; }

    void PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib);
    void DropMaterialLibraryCache();

    // The corners of triangle tri taken from (or written to) a list indexed like Vertices. A position that the
    // list does not hold reads as the zero vector and is not written; a tri past the last face group does nothing.
    void GetTriangleData(int tri, TAffineVectorList* list, TAffineVector& v0, TAffineVector& v1, TAffineVector& v2);
    void GetTriangleData(int tri, TVectorList* list, TVector& v0, TVector& v1, TVector& v2);
    void SetTriangleData(int tri, TAffineVectorList* list, const TAffineVector& v0, const TAffineVector& v1,
                         const TAffineVector& v2);
    void SetTriangleData(int tri, TVectorList* list, const TVector& v0, const TVector& v1, const TVector& v2);
    void BuildTangentSpace(bool buildBinormals = true, bool buildTangents = true);

    TMeshObjectList* Owner() const { return owner_; }
    TMeshObjectMode Mode() const { return mode_; }
    void SetMode(TMeshObjectMode value) { mode_ = value; }
    TAffineVectorList* TexCoords() const { return texCoords_.get(); }
    void SetTexCoords(TAffineVectorList* value) { texCoords_->Assign(value); }
    TAffineVectorList* LightMapTexCoords() const { return lightMapTexCoords_.get(); }
    void SetLightMapTexCoords(TAffineVectorList* value) { lightMapTexCoords_->Assign(value); }
    TVectorList* Colors() const { return colors_.get(); }
    void SetColors(TVectorList* value) { colors_->Assign(value); }
    TFaceGroups* FaceGroups() const { return faceGroups_.get(); }
    TMeshObjectRenderingOptions RenderingOptions() const { return renderingOptions_; }
    void SetRenderingOptions(TMeshObjectRenderingOptions value) { renderingOptions_ = value; }
    bool UseVBO() const { return useVBO_; }
    // A change clears the set of uploaded buffers; switching off also frees the buffer objects.
    void SetUseVBO(bool value);
    // The extra list at index (0 or more), created with every missing list before it.
    TVectorList* TexCoordsEx(int index);
    void SetTexCoordsEx(int index, TVectorList* value) { TexCoordsEx(index)->Assign(value); }
    int TexCoordsExCount() const { return static_cast<int>(texCoordsEx_.size()); }
    TVectorList* Binormals() { return TexCoordsEx(binormalsTexCoordIndex_); }
    void SetBinormals(TVectorList* value) { SetTexCoordsEx(binormalsTexCoordIndex_, value); }
    TVectorList* Tangents() { return TexCoordsEx(tangentsTexCoordIndex_); }
    void SetTangents(TVectorList* value) { SetTexCoordsEx(tangentsTexCoordIndex_, value); }
    int BinormalsTexCoordIndex() const { return binormalsTexCoordIndex_; }
    void SetBinormalsTexCoordIndex(int value);
    int TangentsTexCoordIndex() const { return tangentsTexCoordIndex_; }
    void SetTangentsTexCoordIndex(int value);
    // The buffers uploaded since the last Prepare or UseVBO change.
    TVBOBuffers ValidBuffers() const { return validBuffers_; }
    // The buffer object of a list, nil before its first upload: Vertices, Normals, Colors, TexCoords,
    // LightMapTexCoords, or extra list exIndex for vbTexCoordsEx.
    TGLVBOArrayBufferHandle* BufferHandle(TVBOBuffer buffer, int exIndex = 0) const;

protected:
    // Marks a buffer for a new upload.
    void InvalidateBuffer(TVBOBuffer buffer) { validBuffers_.Exclude(buffer); }
    // For a subclass object made by a reader: Owner := AOwner, and the object is added to it when given.
    void AttachToList(TMeshObjectList* AOwner);

private:
    // Refuses (the read error) a face-group index outside the mesh's vertices, normals or texture coordinates.
    void CheckFaceGroupIndices() const;
    friend class TMeshObjectList;
    // The face group holding triangle tri and tri's index inside it, or nil.
    class TFGVertexIndexList* FaceGroupOfTriangle(int tri, int& local) const;
    // Vertex positions of the corners of triangle tri; false past the last face group.
    bool TriangleCorners(int tri, int32_t (&corners)[3]) const;

    friend class TFaceGroup;
    // A list with as many entries as there are vertices (or more) may be drawn from.
    bool Drawable(const TBaseList* list) const { return list->Count() > 0 && list->Count() >= Vertices()->Count(); }
    void FreeBufferObjects();
    // Draws the face groups, one material application around each run of groups.
    void BuildFaceGroups(TRenderContextInfo& mrci);
    // The drawing of BuildList by Mode, between its colour set-up and the unbinding of the arrays.
    void BuildListOfMode(TRenderContextInfo& mrci, int vertexCount, bool colors);

    TMeshObjectList* owner_ = nullptr;
    std::unique_ptr<TAffineVectorList> texCoords_;
    std::unique_ptr<TAffineVectorList> lightMapTexCoords_;
    std::unique_ptr<TVectorList> colors_;
    std::unique_ptr<TFaceGroups> faceGroups_;
    TMeshObjectMode mode_ = momTriangles;
    TMeshObjectRenderingOptions renderingOptions_;
    std::vector<std::unique_ptr<TVectorList>> texCoordsEx_;
    int binormalsTexCoordIndex_ = 2;
    int tangentsTexCoordIndex_ = 1;
    bool useVBO_;
    TVBOBuffers validBuffers_;
    // Render bookkeeping from BindArrays to UnbindArrays.
    bool arraysBound_ = false;
    bool lightMapUnitEnabled_ = false;
    int lastLightMapIndex_ = -1;
    GLuint lastXOpenGLTexMapping_ = 0;
    // What BindArrays decided and enabled, for UnbindArrays.
    bool boundWithVBO_ = false;
    bool arraysLocked_ = false;
    bool boundTexCoords_ = false;
    bool boundLightMap_ = false;
    std::vector<int> boundExUnits_;
    // The units TexCoords was mapped to while bound, bit n for unit n.
    GLuint texCoordUnits_ = 0;
    std::unique_ptr<TGLVBOArrayBufferHandle> verticesHandle_;
    std::unique_ptr<TGLVBOArrayBufferHandle> normalsHandle_;
    std::unique_ptr<TGLVBOArrayBufferHandle> colorsHandle_;
    std::unique_ptr<TGLVBOArrayBufferHandle> texCoordsHandle_;
    std::unique_ptr<TGLVBOArrayBufferHandle> lightMapHandle_;
    std::vector<std::unique_ptr<TGLVBOArrayBufferHandle>> texCoordsExHandles_;
};

// The mesh objects of a base mesh, which it owns.
class TMeshObjectList : public TPersistentObjectList {
    VX_CLASS(TMeshObjectList, TPersistentObjectList)
public:
    TMeshObjectList() = default;
    explicit TMeshObjectList(TGLBaseMesh* aOwner) : owner_(aOwner) {}
    static TMeshObjectList* CreateOwned(TGLBaseMesh* aOwner) { return new TMeshObjectList(aOwner); }
    // Frees the mesh objects.
    ~TMeshObjectList() override;

    // Items must be mesh objects; each read item gets the list as Owner, and skinned items prepare their
    // bone-space copies.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Drops the material cache, then detaches and frees every mesh object.
    void Clear() override;

    void GetExtents(TAffineVector& min, TAffineVector& max);
    void Translate(const TAffineVector& delta);
    TAffineVectorList* ExtractTriangles(TAffineVectorList* texCoords = nullptr, TAffineVectorList* normals = nullptr);
    int TriangleCount();
    // The same method of every visible mesh object.
    virtual void PrepareBuildList(TRenderContextInfo& mrci);
    virtual void BuildList(TRenderContextInfo& mrci);
    void Prepare();
    // The first mesh object named exactly MeshName (case-sensitive), or nil.
    TMeshObject* FindMeshByName(const std::string& MeshName) const;
    void BuildTangentSpace(bool buildBinormals = true, bool buildTangents = true);
    void PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib);
    void DropMaterialLibraryCache();
    // The morph operations of every morphable item.
    void MorphTo(int morphTargetIndex);
    void Lerp(int morphTargetIndex1, int morphTargetIndex2, float lerpFactor);
    // The smallest morph-target count of the morphable items, 0 without any.
    int MorphTargetCount() const;

    // True when every item uses buffer objects (and when there is none); the setter sets every item.
    bool UseVBO() const;
    void SetUseVBO(bool value);
    TGLBaseMesh* Owner() const { return owner_; }
    // Range-checked: an index outside 0 .. Count-1 raises the list-index error.
    TMeshObject* Items(int index) const;
    TMeshObject* operator[](int index) const { return Items(index); }

private:
    // Refuses an archived item that is not a mesh object.
    void CheckItemClass(TObject* sender);

    TGLBaseMesh* owner_ = nullptr;
};

// ---- Face groups ------------------------------------------------------------------------------------------------

// A set of faces drawn with one material (by name) and optionally one lightmap.
class TFaceGroup : public TPersistentObject {
    VX_CLASS(TFaceGroup, TPersistentObject)
public:
    TFaceGroup() = default;
    // Leaves Owner.
    ~TFaceGroup() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    // Adds the group's triangles to aList and the matching texture coordinates and normals to the given lists.
    virtual void AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords = nullptr,
                                TAffineVectorList* aNormals = nullptr);
    virtual int TriangleCount() = 0;
    virtual void Reverse() {}
    virtual void Prepare() {}
    virtual void BuildList(TRenderContextInfo& mrci) = 0;

    // Binds the group's lightmap on texture unit 1 (or turns the unit off for none) when it differs from the
    // owner mesh object's last one.
    void ApplyLightMap(TRenderContextInfo& mrci);
    // The texture on unit 1, modulating; only 2D textures.
    void BindLightMapTexture(TGLTexture* texture, TRenderContextInfo& mrci);

    // MaterialCache := the library's material named MaterialName (nil without a name or a library).
    void PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib);
    void DropMaterialLibraryCache() { materialCache_ = nullptr; }

    TFaceGroups* Owner() const { return owner_; }
    // Moves the group to another list (nil: none).
    void SetOwner(TFaceGroups* value);
    const std::string& MaterialName() const { return materialName_; }
    void SetMaterialName(const std::string& value) { materialName_ = value; }
    TGLLibMaterial* MaterialCache() const { return materialCache_; }
    int LightMapIndex() const { return lightMapIndex_; }
    void SetLightMapIndex(int value) { lightMapIndex_ = value; }

protected:
    // The mesh object of the owner list, or nil.
    TMeshObject* OwnerMesh() const;
    // Sets Owner and adds the group to AOwner when given.
    void Attach(TFaceGroups* AOwner);

private:
    friend class TFaceGroups;
    friend class TMeshObject;
    TFaceGroups* owner_ = nullptr;
    std::string materialName_;
    TGLLibMaterial* materialCache_ = nullptr;
    int lightMapIndex_ = -1;
    // The group-by-material render that drew the group last.
    uint32_t renderTag_ = 0;
};

// Faces from indices into the owner mesh object's vertex data.
class TFGVertexIndexList : public TFaceGroup {
    VX_CLASS(TFGVertexIndexList, TFaceGroup)
public:
    TFGVertexIndexList();
    static TFGVertexIndexList* CreateOwned(TFaceGroups* AOwner);
    ~TFGVertexIndexList() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    void AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords = nullptr,
                        TAffineVectorList* aNormals = nullptr) override;
    int TriangleCount() override;
    void Reverse() override;

    // Draws the faces from the owner's bound arrays, through an element buffer with buffer objects. A group
    // whose indices reach past the owner's vertices is not drawn.
    void BuildList(TRenderContextInfo& mrci) override;
    // Uploads the indices into the element buffer when it is missing or stale.
    void UploadIndexBuffer();

    void Add(int idx);
    void GetExtents(TAffineVector& min, TAffineVector& max);
    // Rewrites a strip or a fan as a triangle list.
    void ConvertToList();
    // The plane normal of the first three corners; (0, 0, 0) with fewer.
    TAffineVector GetNormal();

    TIntegerList* VertexIndices() const { return vertexIndices_.get(); }
    void SetVertexIndices(TIntegerList* value);
    TFaceGroupMeshMode Mode() const { return mode_; }
    void SetMode(TFaceGroupMeshMode value) { mode_ = value; }
    // False once the indices changed since the element buffer was last uploaded.
    bool IndexBufferIsCurrent() const { return indexBufferCurrent_; }

protected:
    // Appends to dest the corners of the group's faces taken from source through indices; an empty source pads
    // dest with a zero vector per corner. A position outside a non-empty source gives the zero vector.
    void AddIndexedToList(const TAffineVectorList* source, TAffineVectorList* dest, const TIntegerList* indices);
    void InvalidateIndexBuffer() { indexBufferCurrent_ = false; }
    // True when every index (of the first ones, when first is not negative) lies in 0 .. count - 1.
    static bool IndicesBelow(const TIntegerList* indices, int count, int first = -1);

private:
    std::unique_ptr<TIntegerList> vertexIndices_;
    TFaceGroupMeshMode mode_ = fgmmTriangles;
    bool indexBufferCurrent_ = false;
    int indexBufferCount_ = 0;
    std::unique_ptr<TGLVBOElementArrayHandle> indexBufferHandle_;
};

// Faces whose corners carry their own normal and texture-coordinate indices.
class TFGVertexNormalTexIndexList : public TFGVertexIndexList {
    VX_CLASS(TFGVertexNormalTexIndexList, TFGVertexIndexList)
public:
    TFGVertexNormalTexIndexList();
    static TFGVertexNormalTexIndexList* CreateOwned(TFaceGroups* AOwner);
    ~TFGVertexNormalTexIndexList() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    void AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords = nullptr,
                        TAffineVectorList* aNormals = nullptr) override;

    void Add(int vertexIdx, int normalIdx, int texCoordIdx);
    // Immediate mode, a normal and a texture coordinate index per corner (the vertex index where a list is
    // empty); indices past the owner's lists leave the group undrawn.
    void BuildList(TRenderContextInfo& mrci) override;

    TIntegerList* NormalIndices() const { return normalIndices_.get(); }
    void SetNormalIndices(TIntegerList* value) { normalIndices_->Assign(value); }
    TIntegerList* TexCoordIndices() const { return texCoordIndices_.get(); }
    void SetTexCoordIndices(TIntegerList* value) { texCoordIndices_->Assign(value); }

private:
    std::unique_ptr<TIntegerList> normalIndices_;
    std::unique_ptr<TIntegerList> texCoordIndices_;
};

// Faces from vertex indices with one texture coordinate (S, T, 0) per corner.
class TFGIndexTexCoordList : public TFGVertexIndexList {
    VX_CLASS(TFGIndexTexCoordList, TFGVertexIndexList)
public:
    TFGIndexTexCoordList();
    static TFGIndexTexCoordList* CreateOwned(TFaceGroups* AOwner);
    ~TFGIndexTexCoordList() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    void AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords = nullptr,
                        TAffineVectorList* aNormals = nullptr) override;

    void Add(int idx, const TAffineVector& texCoord);
    void Add(int idx, float s, float t);
    // Immediate mode with the group's own texture coordinates.
    void BuildList(TRenderContextInfo& mrci) override;

    TAffineVectorList* TexCoords() const { return texCoords_.get(); }
    void SetTexCoords(TAffineVectorList* value) { texCoords_->Assign(value); }

private:
    std::unique_ptr<TAffineVectorList> texCoords_;
};

// The face groups of a mesh object, which it owns.
class TFaceGroups : public TPersistentObjectList {
    VX_CLASS(TFaceGroups, TPersistentObjectList)
public:
    TFaceGroups() = default;
    explicit TFaceGroups(TMeshObject* AOwner) : owner_(AOwner) {}
    static TFaceGroups* CreateOwned(TMeshObject* AOwner) { return new TFaceGroups(AOwner); }
    // Frees the face groups.
    ~TFaceGroups() override;

    // Items must be face groups; each read item gets the list as Owner.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Detaches and frees every face group.
    void Clear() override;

    void PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib);
    void DropMaterialLibraryCache();
    void AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords = nullptr,
                        TAffineVectorList* aNormals = nullptr);
    // The material library of the base mesh that owns the mesh object, nil when a link is missing.
    TGLMaterialLibrary* MaterialLibrary() const;
    // Opaque (or material-less) groups first, then by material name, then by lightmap index.
    void SortByMaterial();

    TMeshObject* Owner() const { return owner_; }
    // Range-checked: an index outside 0 .. Count-1 raises the list-index error.
    TFaceGroup* Items(int index) const;
    TFaceGroup* operator[](int index) const { return Items(index); }

private:
    friend class TMeshObject;
    // Refuses an archived item that is not a face group.
    void CheckItemClass(TObject* sender);

    TMeshObject* owner_ = nullptr;
};

// ---- Morph targets ----------------------------------------------------------------------------------------------

class TMeshMorphTargetList;

// One full set of positions and normals: one animation frame of a morphable mesh object.
class TMeshMorphTarget : public TBaseMeshObject {
    VX_CLASS(TMeshMorphTarget, TBaseMeshObject)
public:
    TMeshMorphTarget() = default;
    // Creates the target and adds it to AOwner when given.
    static TMeshMorphTarget* CreateOwned(TMeshMorphTargetList* AOwner);
    // Leaves Owner.
    ~TMeshMorphTarget() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    TMeshMorphTargetList* Owner() const { return owner_; }

private:
    friend class TMeshMorphTargetList;
    TMeshMorphTargetList* owner_ = nullptr;
};

// The morph targets of a morphable mesh object in frame order, which it owns.
class TMeshMorphTargetList : public TPersistentObjectList {
    VX_CLASS(TMeshMorphTargetList, TPersistentObjectList)
public:
    TMeshMorphTargetList() = default;
    explicit TMeshMorphTargetList(TPersistent* AOwner) : owner_(AOwner) {}
    static TMeshMorphTargetList* CreateOwned(TPersistent* AOwner) { return new TMeshMorphTargetList(AOwner); }
    ~TMeshMorphTargetList() override;

    // Items must be morph targets; each read item gets the list as Owner.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Detaches and frees every target.
    void Clear() override;
    void Clean() override { Clear(); }
    void Translate(const TAffineVector& delta);

    TPersistent* Owner() const { return owner_; }
    // Range-checked: an index outside 0 .. Count-1 raises the list-index error.
    TMeshMorphTarget* Items(int index) const;
    TMeshMorphTarget* operator[](int index) const { return Items(index); }

private:
    void CheckItemClass(TObject* sender);
    TPersistent* owner_ = nullptr;
};

// A mesh object whose working vertices and normals are set from its morph targets.
class TMorphableMeshObject : public TMeshObject {
    VX_CLASS(TMorphableMeshObject, TMeshObject)
public:
    TMorphableMeshObject();
    ~TMorphableMeshObject() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    void Clear() override;
    // The working vertices and every target alike.
    void Translate(const TAffineVector& delta) override;

    // Copies target morphTargetIndex's non-empty vertex and normal lists into the working ones. Index 0 without
    // targets does nothing; any other index outside the list raises the assertion error.
    virtual void MorphTo(int morphTargetIndex);
    // Interpolates between two targets; a factor of exactly 0 or 1 is MorphTo of that target.
    virtual void Lerp(int morphTargetIndex1, int morphTargetIndex2, float lerpFactor);

    TMeshMorphTargetList* MorphTargets() const { return morphTargets_.get(); }

private:
    std::unique_ptr<TMeshMorphTargetList> morphTargets_;
};

// ---- Skeletons --------------------------------------------------------------------------------------------------

// One pose of a skeleton: a position and a rotation (Euler angles or a quaternion) per bone ID.
class TSkeletonFrame : public TPersistentObject {
    VX_CLASS(TSkeletonFrame, TPersistentObject)
public:
    TSkeletonFrame();
    // Creates the frame and adds it to aOwner when given.
    static TSkeletonFrame* CreateOwned(TSkeletonFrameList* aOwner);
    // Leaves Owner.
    ~TSkeletonFrame() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    // The local matrix of every bone ID, built on demand and kept until flushed.
    const std::vector<TMatrix>& LocalMatrixList();
    // The list while it is kept, nil once flushed (or before it was built).
    const std::vector<TMatrix>* KeptLocalMatrixList() const { return localMatrixList_.get(); }
    void FlushLocalMatrixList();
    void ConvertQuaternionsToRotations(bool KeepQuaternions = true);
    void ConvertRotationsToQuaternions(bool KeepRotations = true);

    TSkeletonFrameList* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    TAffineVectorList* Position() const { return position_.get(); }
    void SetPosition(TAffineVectorList* value) { position_->Assign(value); }
    TAffineVectorList* Rotation() const { return rotation_.get(); }
    void SetRotation(TAffineVectorList* value) { rotation_->Assign(value); }
    TQuaternionList* Quaternion() const { return quaternion_.get(); }
    void SetQuaternion(TQuaternionList* value) { quaternion_->Assign(value); }
    TSkeletonFrameTransform TransformMode() const { return transformMode_; }
    void SetTransformMode(TSkeletonFrameTransform value) { transformMode_ = value; }

private:
    friend class TSkeletonFrameList;
    TSkeletonFrameList* owner_ = nullptr;
    std::string name_;
    std::unique_ptr<TAffineVectorList> position_;
    std::unique_ptr<TAffineVectorList> rotation_;
    std::unique_ptr<TQuaternionList> quaternion_;
    TSkeletonFrameTransform transformMode_ = sftRotation;
    std::unique_ptr<std::vector<TMatrix>> localMatrixList_;
};

// The frames of a skeleton in order, which it owns.
class TSkeletonFrameList : public TPersistentObjectList {
    VX_CLASS(TSkeletonFrameList, TPersistentObjectList)
public:
    TSkeletonFrameList() = default;
    explicit TSkeletonFrameList(TPersistent* AOwner) : owner_(AOwner) {}
    static TSkeletonFrameList* CreateOwned(TPersistent* AOwner) { return new TSkeletonFrameList(AOwner); }
    ~TSkeletonFrameList() override;

    // Items must be frames; each read item gets the list as Owner.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Detaches and frees every frame.
    void Clear() override;
    void Clean() override { Clear(); }
    void ConvertQuaternionsToRotations(bool KeepQuaternions = true, bool SetTransformMode = true);
    void ConvertRotationsToQuaternions(bool KeepRotations = true, bool SetTransformMode = true);

    TPersistent* Owner() const { return owner_; }
    // Range-checked: an index outside 0 .. Count-1 raises the list-index error.
    TSkeletonFrame* Items(int index) const;
    TSkeletonFrame* operator[](int index) const { return Items(index); }

private:
    void CheckItemClass(TObject* sender);
    TPersistent* owner_ = nullptr;
};

// A list of bones with a global matrix: the skeleton's root list, and every bone as the list of its children.
class TSkeletonBoneList : public TPersistentObjectList {
    VX_CLASS(TSkeletonBoneList, TPersistentObjectList)
public:
    TSkeletonBoneList();
    explicit TSkeletonBoneList(TSkeleton* aOwner);
    static TSkeletonBoneList* CreateOwned(TSkeleton* aOwner);
    // Frees the bones.
    ~TSkeletonBoneList() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    // Refuses an archived item that is not a bone; a read bone gets its Owner and Skeleton before it reads itself.
    void AfterSenderObjectCreated(TObject* sender) override;
    // Detaches and frees every bone.
    void Clear() override;
    void Clean() override { Clear(); }

    // The first bone with the ID (or the name, case-sensitive) depth-first, or nil.
    virtual TSkeletonBone* BoneByID(int anID);
    virtual TSkeletonBone* BoneByName(const std::string& aName);
    virtual void BuildList(TRenderContextInfo& mrci) = 0;
    virtual void PrepareGlobalMatrices();
    // One for the list itself plus every bone below it.
    int BoneCount() const;

    TSkeleton* Skeleton() const { return skeleton_; }
    const TMatrix& GlobalMatrix() const { return globalMatrix_; }
    void SetGlobalMatrix(const TMatrix& Matrix) { globalMatrix_ = Matrix; }
    // Range-checked: an index outside 0 .. Count-1 raises the list-index error.
    TSkeletonBone* Items(int index) const;
    TSkeletonBone* operator[](int index) const { return Items(index); }

protected:
    TSkeleton* skeleton_ = nullptr;
    TMatrix globalMatrix_;
};

// The root bones of a skeleton; it also draws the bone overlay.
class TSkeletonRootBoneList : public TSkeletonBoneList {
    VX_CLASS(TSkeletonRootBoneList, TSkeletonBoneList)
public:
    TSkeletonRootBoneList() = default;
    explicit TSkeletonRootBoneList(TSkeleton* aOwner) : TSkeletonBoneList(aOwner) {}

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    // Points in the bone colours and lines to the parent bones, lighting and colour material off meanwhile.
    void BuildList(TRenderContextInfo& mrci) override;
};

// A bone: the list of its child bones, with a name, an ID into the frames' entries and an overlay colour.
class TSkeletonBone : public TSkeletonBoneList {
    VX_CLASS(TSkeletonBone, TSkeletonBoneList)
public:
    TSkeletonBone() = default;
    // Adds the bone to aOwner and takes its Skeleton.
    static TSkeletonBone* CreateOwned(TSkeletonBoneList* aOwner);
    // Leaves Owner.
    ~TSkeletonBone() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    TSkeletonBone* BoneByID(int anID) override;
    TSkeletonBone* BoneByName(const std::string& aName) override;
    void BuildList(TRenderContextInfo& mrci) override;
    // GlobalMatrix := the current frame's local matrix of BoneID × the owner's, then the children; skipped while
    // the skeleton's ragdoll runs.
    void PrepareGlobalMatrices() override;
    // BoneID 0, no name, no children.
    void Clean() override;
    // GlobalMatrix := RagDollMatrix × the inverse absolute matrix of the skeleton's owner mesh.
    void SetGlobalMatrixForRagDoll(const TMatrix& RagDollMatrix);

    TSkeletonBoneList* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    int BoneID() const { return boneID_; }
    // The skeleton looks its bones up by ID again.
    void SetBoneID(int value);
    uint32_t Color() const { return color_; }
    void SetColor(uint32_t value) { color_ = value; }

private:
    friend class TSkeletonBoneList;
    TSkeletonBoneList* owner_ = nullptr;
    std::string name_;
    int boneID_ = 0;
    uint32_t color_ = 0xFFFFFFFFu;
};

// A shape (by its local matrix) attached to a bone, for physics.
class TSkeletonCollider : public TPersistentObject {
    VX_CLASS(TSkeletonCollider, TPersistentObject)
public:
    TSkeletonCollider();
    // Adds the collider to AOwner when given.
    static TSkeletonCollider* CreateOwned(TSkeletonColliderList* AOwner);
    // Leaves Owner.
    ~TSkeletonCollider() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    // GlobalMatrix := LocalMatrix × (bone global × owner mesh absolute), or LocalMatrix alone without a bone.
    virtual void AlignCollider();

    TSkeletonColliderList* Owner() const { return owner_; }
    TSkeletonBone* Bone() const { return bone_; }
    void SetBone(TSkeletonBone* value) { bone_ = value; }
    // The bone ID of the last archive read (-1: none).
    int BoneIDRead() const { return boneID_; }
    const TMatrix& LocalMatrix() const { return localMatrix_; }
    void SetLocalMatrix(const TMatrix& value) { localMatrix_ = value; }
    const TMatrix& GlobalMatrix() const { return globalMatrix_; }
    bool AutoUpdate() const { return autoUpdate_; }
    void SetAutoUpdate(bool value) { autoUpdate_ = value; }

protected:
    TMatrix globalMatrix_;

private:
    friend class TSkeletonColliderList;
    TSkeletonColliderList* owner_ = nullptr;
    TSkeletonBone* bone_ = nullptr;
    int boneID_ = -1;
    TMatrix localMatrix_;
    bool autoUpdate_ = true;
};

// The colliders of a skeleton, which it owns.
class TSkeletonColliderList : public TPersistentObjectList {
    VX_CLASS(TSkeletonColliderList, TPersistentObjectList)
public:
    TSkeletonColliderList() = default;
    explicit TSkeletonColliderList(TPersistent* AOwner) : owner_(AOwner) {}
    static TSkeletonColliderList* CreateOwned(TPersistent* AOwner) { return new TSkeletonColliderList(AOwner); }
    ~TSkeletonColliderList() override;

    // Items must be colliders; each gets the list as Owner and, under a skeleton, its Bone from the read bone ID.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Detaches and frees every collider.
    void Clear() override;
    void Clean() override { Clear(); }
    // Every collider with AutoUpdate aligns itself.
    void AlignColliders();

    TPersistent* Owner() const { return owner_; }
    // Range-checked: an index outside 0 .. Count-1 raises the list-index error.
    TSkeletonCollider* Items(int index) const;
    TSkeletonCollider* operator[](int index) const { return Items(index); }

private:
    void CheckItemClass(TObject* sender);
    TPersistent* owner_ = nullptr;
};

// One interpolation of a blend; external lists, when given, take the place of the interpolated values.
struct TBlendedLerpInfo {
    int frameIndex1 = 0;
    int frameIndex2 = 0;
    float lerpFactor = 0;
    float weight = 1;
    TAffineVectorList* externalPositions = nullptr;
    TAffineVectorList* externalRotations = nullptr;
    TQuaternionList* externalQuaternions = nullptr;
};

// The bones, the frames, the current pose and the colliders of a base mesh.
class TSkeleton : public TPersistentObject {
    VX_CLASS(TSkeleton, TPersistentObject)
public:
    TSkeleton();
    explicit TSkeleton(TGLBaseMesh* AOwner);
    static TSkeleton* CreateOwned(TGLBaseMesh* AOwner) { return new TSkeleton(AOwner); }
    ~TSkeleton() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    void FlushBoneByIDCache();
    // The bone with the ID (a later bone with the same ID wins), nil for an ID no bone has below the highest; an ID
    // outside 0 .. the highest raises the list-index error.
    TSkeletonBone* BoneByID(int anID);
    TSkeletonBone* BoneByName(const std::string& aName);
    // One more than the number of bones.
    int BoneCount() const;

    // Frame indices outside Frames raise the assertion error before anything changes.
    void MorphTo(int frameIndex);
    void MorphTo(TSkeletonFrame* frame);
    void Lerp(int frameIndex1, int frameIndex2, float lerpFactor);
    void BlendedLerps(const std::vector<TBlendedLerpInfo>& lerpInfos);
    // Moves the root (entry 0) of frames startFrame .. endFrame so that it stays where it is in startFrame.
    void MakeSkeletalTranslationStatic(int startFrame, int endFrame);
    // Positions of frames startFrame .. endFrame to zero, rotations relative to frame 0.
    void MakeSkeletalRotationDelta(int startFrame, int endFrame);
    // Poses the bones from CurrentFrame and skins the owner mesh's skeleton mesh objects.
    void MorphMesh(bool normalize);
    // CurrentFrame := a copy of the reference's, then MorphMesh (True).
    void Synchronize(TSkeleton* reference);
    void Clear();
    void StartRagdoll();
    void StopRagdoll();

    TGLBaseMesh* Owner() const { return owner_; }
    TSkeletonRootBoneList* RootBones() const { return rootBones_.get(); }
    void SetRootBones(TSkeletonRootBoneList* value) { rootBones_->Assign(value); }
    TSkeletonFrameList* Frames() const { return frames_.get(); }
    void SetFrames(TSkeletonFrameList* value) { frames_->Assign(value); }
    // Created on demand as a copy of frame 0 (an empty frame without frames).
    TSkeletonFrame* CurrentFrame();
    // Keeps a copy of value.
    void SetCurrentFrame(TSkeletonFrame* value);
    TSkeletonColliderList* Colliders() const { return colliders_.get(); }
    void SetColliders(TSkeletonColliderList* value) { colliders_->Assign(value); }
    bool MorphInvisibleParts() const { return morphInvisibleParts_; }
    void SetMorphInvisibleParts(bool value) { morphInvisibleParts_ = value; }
    bool RagDollEnabled() const { return ragDollEnabled_; }

private:
    void CheckFrameIndex(int index) const;
    // The skeleton mesh objects of the owner mesh.
    std::vector<TSkeletonMeshObject*> SkinnedMeshes() const;
    void ReplaceCurrentFrame(TSkeletonFrame* frame);

    TGLBaseMesh* owner_ = nullptr;
    std::unique_ptr<TSkeletonRootBoneList> rootBones_;
    std::unique_ptr<TSkeletonFrameList> frames_;
    std::unique_ptr<TSkeletonFrame> currentFrame_;
    struct TBoneByIDCache;
    std::unique_ptr<TBoneByIDCache> boneByIDCache_;
    std::unique_ptr<TSkeletonColliderList> colliders_;
    bool ragDollEnabled_ = false;
    bool morphInvisibleParts_ = false;
};

// ---- Skinned mesh objects ---------------------------------------------------------------------------------------

struct TVertexBoneWeight {
    int32_t BoneID = 0;
    float Weight = 0;
};
static_assert(sizeof(TVertexBoneWeight) == 8);
using TVertexBoneWeightArray = TVertexBoneWeight[134217727 + 1];
using PVertexBoneWeightArray = TVertexBoneWeight*;
using TVerticesBoneWeights = PVertexBoneWeightArray[268435455 + 1];
// One pointer per vertex to that vertex's BonesPerVertex entries.
using PVerticesBoneWeights = PVertexBoneWeightArray*;
using TVertexBoneWeightDynArray = std::vector<TVertexBoneWeight>;

// A morphable mesh object whose vertices follow the skeleton's bones with weights.
class TSkeletonMeshObject : public TMorphableMeshObject {
    VX_CLASS(TSkeletonMeshObject, TMorphableMeshObject)
public:
    TSkeletonMeshObject();
    // Creates the object and adds it to AOwner when given.
    static TSkeletonMeshObject* CreateOwned(TMeshObjectList* AOwner);
    ~TSkeletonMeshObject() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    void Clear() override;

    void AddWeightedBone(int aBoneID, float aWeight);
    void AddWeightedBones(const TVertexBoneWeightDynArray& boneIDs);
    // The index of the vertex with these weights, position and normal; added when there is none. The vertices are
    // found through an index by position and normal, so that building a mesh vertex by vertex costs the same per
    // vertex at any size; the index follows rows added or removed at the end and what this object itself
    // rewrites (a pose, a read, Clear), a row that no longer holds what it was indexed with is indexed again,
    // and a full weight table grows by half its capacity (by 17 rows while that is more).
    int FindOrAdd(int boneID, const TAffineVector& vertex, const TAffineVector& normal);
    int FindOrAdd(const TVertexBoneWeightDynArray& boneIDs, const TAffineVector& vertex, const TAffineVector& normal);
    // One copy of the mesh per bone slot, in the space of the slot's bone at the current pose.
    void PrepareBoneMatrixInvertedMeshes();
    // Vertices and normals from the bone-space copies and the bones' global matrices.
    void ApplyCurrentSkeletonFrame(bool normalize);
    void StashInvertedMeshes();
    void UnstashInvertedMeshes();

    PVerticesBoneWeights VerticesBonesWeights() const { return pointers_.get(); }
    int VerticeBoneWeightCount() const { return count_; }
    void SetVerticeBoneWeightCount(int value);
    int VerticeBoneWeightCapacity() const { return capacity_; }
    void SetVerticeBoneWeightCapacity(int value);
    int BonesPerVertex() const { return bonesPerVertex_; }
    void SetBonesPerVertex(int value);
    int BoneMatrixInvertedMeshCount() const { return static_cast<int>(invertedMeshes_.size()); }
    TBaseMeshObject* BoneMatrixInvertedMesh(int slot) const
    {
        return invertedMeshes_.at(static_cast<size_t>(slot)).get();
    }

private:
    // Position and normal, bit for bit with -0 as 0.
    struct TVertexKey {
        uint32_t Bits[6];
        bool operator==(const TVertexKey&) const = default;
    };
    struct TVertexKeyHash {
        size_t operator()(const TVertexKey& key) const;
    };
    // The rows FindOrAdd compares: those the weight table, the vertices and the normals all have.
    int ComparedRows() const;
    // The first row from which same holds among those of this position and normal, else -1.
    template <class TSame> int FindRow(const TAffineVector& vertex, const TAffineVector& normal, TSame same);
    void IndexRows();
    void ForgetVertexIndex()
    {
        vertexIndex_.clear();
        indexedRows_ = 0;
    }
    // Room for one more row, the weight table growing by half.
    void ReserveRow();
    void ReallocBoneWeights();
    // The global matrix of a bone of the owner's skeleton; identity for an ID no bone has.
    TMatrix BoneGlobalMatrix(TSkeleton* skeleton, int boneID) const;
    TSkeleton* OwnerSkeleton() const;

    std::unique_ptr<TVertexBoneWeight[]> block_;
    std::unique_ptr<PVertexBoneWeightArray[]> pointers_;
    int count_ = 0;
    int capacity_ = 0;
    int bonesPerVertex_ = 0;
    int lastCount_ = 0;
    int lastBonesPerVertex_ = 0;
    int lastCapacity_ = 0;
    std::vector<std::unique_ptr<TBaseMeshObject>> invertedMeshes_;
    std::vector<std::unique_ptr<TBaseMeshObject>> backupInvertedMeshes_;
    // The rows of each position and normal (NaN in either: none), rising; indexedRows_ rows were seen.
    std::unordered_map<TVertexKey, std::vector<int>, TVertexKeyHash> vertexIndex_;
    int indexedRows_ = 0;
};

// ---- Model files ------------------------------------------------------------------------------------------------

VX_DECLARE_EXCEPTION(EInvalidVectorFile, Exception, "")

class TVectorFile;

// A model-file class: its class, how to create one, and what it can do.
struct TVectorFileClassInfo {
    TClass Class = nullptr;
    TVectorFile* (*Create)(TPersistent* AOwner) = nullptr;
    TDataFileCapabilities (*Capabilities)() = nullptr;
};
using TVectorFileClass = const TVectorFileClassInfo*;

template <class T> TVectorFileClass VectorFileClassOf()
{
    static const TVectorFileClassInfo info{T::StaticClass(),
                                           [](TPersistent* AOwner) -> TVectorFile* {
                                               if constexpr (std::is_abstract_v<T>)
                                                   return (void)AOwner, nullptr;
                                               else
                                                   return new T(AOwner);
                                           },
                                           &T::ClassCapabilities};
    return &info;
}

// The base of every model-file reader and writer; its owner is the base mesh it reads into or writes from.
class TVectorFile : public TDataFile {
    VX_CLASS(TVectorFile, TDataFile)
public:
    // AOwner must be a base mesh.
    explicit TVectorFile(TPersistent* AOwner);

    static TDataFileCapabilities ClassCapabilities() { return {}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    virtual void SetNormalsOrientation(TMeshNormalsOrientation value) { normalsOrientation_ = value; }

    TGLBaseMesh* Owner() const;
    TMeshNormalsOrientation NormalsOrientation() const { return normalsOrientation_; }

private:
    TMeshNormalsOrientation normalsOrientation_ = mnoDefault;
};

// The engine's own mesh file: the archive of the owner's mesh-object list.
class TGLGLSMVectorFile : public TVectorFile {
    VX_CLASS(TGLGLSMVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead, dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
    void SaveToStream(TStream* aStream) override;
};

// One registered model format.
class TVectorFileFormat : public TObject {
    VX_CLASS(TVectorFileFormat, TObject)
public:
    TVectorFileClass VectorFileClass = nullptr;
    // Lower-case, without the dot.
    std::string Extension;
    std::string Description;
    int DescResID = 0;
};

// The model formats in registration order.
class TVectorFileFormatsList : public TPersistentObjectList {
    VX_CLASS(TVectorFileFormatsList, TPersistentObjectList)
public:
    TVectorFileFormatsList() = default;
    ~TVectorFileFormatsList() override;

    void Add(const std::string& Ext, const std::string& Desc, int DescID, TVectorFileClass AClass);
    // The class of the latest registration of the extension (any case), nil when none.
    TVectorFileClass FindExt(const std::string& ext) const;
    // The class for the file name's extension; raises EInvalidVectorFile when none is registered.
    TVectorFileClass FindFromFileName(const std::string& fileName) const;
    // Removes the entries of aClass and of the classes that inherit from it.
    void Remove(TVectorFileClass AClass);
    // The dialog filter of the formats of vectorFileClass (or inheriting from it) that can be opened or saved as
    // asked: "Description (*.ext)|*.ext" joined by "|", led by an "All" entry in an open filter of several.
    void BuildFilterStrings(TVectorFileClass vectorFileClass, std::string& descriptions, std::string& filters,
                            bool formatsThatCanBeOpened = true, bool formatsThatCanBeSaved = false);
    // The extension of the index-th (from 1) format that can be opened or saved as asked; '' when none.
    std::string FindExtByIndex(int index, bool formatsThatCanBeOpened = true, bool formatsThatCanBeSaved = false) const;

    TVectorFileFormat* Items(int index) const { return static_cast<TVectorFileFormat*>(inherited::Items(index)); }
};

// The process's registry, created on first use.
TVectorFileFormatsList* GetVectorFileFormats();
// Registers the class for streaming and appends a format.
void RegisterVectorFileFormat(const std::string& aExtension, const std::string& aDescription, TVectorFileClass aClass);
void UnregisterVectorFileClass(TVectorFileClass aClass);
std::string VectorFileFormatsFilter();
std::string VectorFileFormatsSaveFilter();
std::string VectorFileFormatExtensionByIndex(int index);

// ---- Base mesh --------------------------------------------------------------------------------------------------

// The scene object that shows a mesh model: it owns the mesh objects and the skeleton, loads and saves them
// through the model-file registry, and renders them with the materials of a material library.
class TGLBaseMesh : public TGLStageObject {
    VX_CLASS(TGLBaseMesh, TGLStageObject)
public:
    explicit TGLBaseMesh(TComponent* AOwner);
    ~TGLBaseMesh() override;

    void Assign(TPersistent* Source) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    TVector BarycenterAbsolutePosition() override;
    // The nearest triangle hit along the ray, in absolute coordinates.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // From the kept connectivity, or from a temporary one over the current mesh objects; the caller owns it.
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    // Keeps a connectivity for later silhouettes when every mesh object is made of vertex-index face groups,
    // otherwise none. It is dropped whenever a mesh object leaves the mesh or data is added.
    void BuildSilhouetteConnectivityData();
    TGLBaseMeshConnectivity* SilhouetteConnectivity() const { return connectivity_; }
    void DestroyHandle() override;
    // Dimensions and material cache invalidated, mesh objects prepared, then the object's own change.
    void StructureChanged() override;
    void StructureChangedNoPrepare();

    virtual void PrepareVectorFile(TVectorFile* aFile);
    virtual void PrepareMesh();
    virtual void PrepareBuildList(TRenderContextInfo& rci);
    virtual void PerformAutoCentering();
    virtual void PerformAutoScaling();
    virtual void LoadFromFile(const std::string& filename);
    // Replaces the mesh by the model of the stream, whose format the file name's extension names. A failing
    // read leaves the mesh empty.
    virtual void LoadFromStream(const std::string& filename, TStream* aStream);
    virtual void SaveToFile(const std::string& fileName);
    virtual void SaveToStream(const std::string& fileName, TStream* aStream);
    // Adds the model of the file to the mesh, without scaling or centring.
    virtual void AddDataFromFile(const std::string& filename);
    virtual void AddDataFromStream(const std::string& filename, TStream* aStream);

    // From +infinity / -infinity over every mesh object's extents.
    void GetExtents(TAffineVector& min, TAffineVector& max);
    // The mean of every vertex, (0, 0, 0) without any.
    TAffineVector GetBarycenter();
    const std::string& LastLoadedFilename() const { return lastLoadedFilename_; }
    void PrepareMaterialLibraryCache();
    void DropMaterialLibraryCache();
    bool MaterialLibraryCachePrepared() const { return materialLibraryCachePrepared_; }

    TMeshObjectList* MeshObjects() const { return meshObjects_; }
    TSkeleton* Skeleton() const { return skeleton_; }
    TMeshNormalsOrientation NormalsOrientation() const { return normalsOrientation_; }
    void SetNormalsOrientation(TMeshNormalsOrientation value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    TGLMaterialLibrary* LightmapLibrary() const { return lightmapLibrary_; }
    void SetLightmapLibrary(TGLMaterialLibrary* value);
    bool UseMeshMaterials() const { return useMeshMaterials_; }
    void SetUseMeshMaterials(bool value);
    bool OverlaySkeleton() const { return overlaySkeleton_; }
    void SetOverlaySkeleton(bool value);
    bool IgnoreMissingTextures() const { return ignoreMissingTextures_; }
    void SetIgnoreMissingTextures(bool value) { ignoreMissingTextures_ = value; }
    TMeshAutoCenterings AutoCentering() const { return autoCentering_; }
    void SetAutoCentering(TMeshAutoCenterings value) { autoCentering_ = value; }
    TGLCoordinates3* AutoScaling() const { return autoScaling_.get(); }
    void SetAutoScaling(TGLCoordinates3* value) { autoScaling_->Assign(value); }

protected:
    // For a subclass that brings its own mesh list (taken over; nil: the plain one).
    TGLBaseMesh(TComponent* AOwner, TMeshObjectList* meshObjects);

private:
    friend class TMeshObjectList;
    friend class TMeshObject;
    // The kept connectivity shares the mesh objects' vertex lists: it goes as soon as the mesh objects change.
    void FreeSilhouetteConnectivity();
    // Reads the stream with the format of the file name into the mesh, under the scene's update bracket.
    void ReadModel(const std::string& filename, TStream* aStream);
    // Stores the library and registers for its removal and its materials' removal; alive says whether the old
    // one may still be spoken to.
    void ReplaceLibrary(TGLMaterialLibrary*& slot, TGLMaterialLibrary* value, bool oldAlive);
    void LibMaterialRemoved();
    void RenderMesh(TRenderContextInfo& rci);

    TMeshObjectList* meshObjects_ = nullptr;
    TSkeleton* skeleton_ = nullptr;
    TMeshNormalsOrientation normalsOrientation_ = mnoDefault;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    TGLMaterialLibrary* lightmapLibrary_ = nullptr;
    TVector axisAlignedDimensionsCache_{-1, 0, 0, 0};
    bool useMeshMaterials_ = true;
    bool overlaySkeleton_ = false;
    bool ignoreMissingTextures_ = false;
    TMeshAutoCenterings autoCentering_;
    std::unique_ptr<TGLCoordinates3> autoScaling_;
    bool materialLibraryCachePrepared_ = false;
    std::string lastLoadedFilename_;
    TGLBaseMeshConnectivity* connectivity_ = nullptr;
};

// The static mesh that authors place in a world, with an octree for fast intersection tests.
class TGLFreeForm : public TGLBaseMesh {
    VX_CLASS(TGLFreeForm, TGLBaseMesh)
public:
    explicit TGLFreeForm(TComponent* AOwner);
    ~TGLFreeForm() override;
    static void Publish(TPublisher& p);

    // The octree over the mesh's triangles in local coordinates.
    void BuildOctree(int TreeDepth = 3);
    bool OctreeRayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                                PVector intersectNormal = nullptr);
    // Whether the point lies inside the closed mesh, by counting the surfaces a random ray crosses.
    bool OctreePointInMesh(const TVector& Point);
    bool OctreeSphereSweepIntersect(const TVector& rayStart, const TVector& rayVector, float velocity, float radius,
                                    PVector intersectPoint = nullptr, PVector intersectNormal = nullptr);
    bool OctreeTriangleIntersect(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3);
    bool OctreeAABBIntersect(const TAABB& AABB, const TMatrix& objMatrix, const TMatrix& invObjMatrix,
                             TAffineVectorList* triangles = nullptr);

    TOctree* Octree() const { return octree_.get(); }

private:
    void CheckOctree() const;
    std::unique_ptr<TOctree> octree_;
};

// ---- Actor ------------------------------------------------------------------------------------------------------

// A named range of frames of an actor, morph targets or skeleton frames.
class TActorAnimation : public TCollectionItem {
    VX_CLASS(TActorAnimation, TCollectionItem)
public:
    explicit TActorAnimation(TCollection* Collection);
    // An actor switching to this animation at its next frame no longer does.
    ~TActorAnimation() override;
    static void Publish(TPublisher& p);

    // The four fields, without clamping.
    void Assign(TPersistent* Source) override;
    std::string GetDisplayName() const override;
    // The actor of the owning collection, or nil.
    TGLActor* OwnerActor() const;
    void MakeSkeletalTranslationStatic();
    void MakeSkeletalRotationDelta();

    // "name",start,end,morph|skeleton|none. The reader takes the frames as they are and the reference through its
    // setter; fewer than three parts or an unknown reference word raise the assertion error.
    std::string AsString() const;
    void SetAsString(const std::string& value);

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    int StartFrame() const { return startFrame_; }
    // Clamped to the owner's frames of the reference (not for aarNone); EndFrame follows when below.
    void SetStartFrame(int value);
    int EndFrame() const { return endFrame_; }
    // Clamped like StartFrame; StartFrame follows when above.
    void SetEndFrame(int value);
    TActorAnimationReference Reference() const { return reference_; }
    // Stores the reference, then clamps both frames again.
    void SetReference(TActorAnimationReference value);

private:
    int ReferenceFrameCount() const;
    int Clamp(int value) const;

    std::string name_;
    int startFrame_ = 0;
    int endFrame_ = 0;
    TActorAnimationReference reference_ = aarMorph;
};

// The named animations of an actor.
class TActorAnimations : public TCollection {
    VX_CLASS(TActorAnimations, TCollection)
public:
    explicit TActorAnimations(TGLActor* AOwner);
    TPersistent* GetOwner() const override;

    TActorAnimation* Add() { return static_cast<TActorAnimation*>(TCollection::Add()); }
    TActorAnimation* Items(int index) const { return static_cast<TActorAnimation*>(TCollection::Items(index)); }
    void SetItems(int index, TActorAnimation* value) { Items(index)->Assign(value); }
    TActorAnimation* FindItemID(int ID) const { return static_cast<TActorAnimation*>(TCollection::FindItemID(ID)); }
    // The first animation of that name ignoring case, or nil.
    TActorAnimation* FindName(const std::string& aName) const;
    // The first animation of that reference whose range holds the frame, or nil.
    TActorAnimation* FindFrame(int aFrame, TActorAnimationReference aReference) const;
    // The names, in order.
    void SetToStrings(TStrings* aStrings) const;
    // CR LF lines: "AAF", the count, then each animation's AsString.
    void SaveToStream(TStream* aStream) const;
    // Replaces the animations by those of the stream; a malformed stream raises the assertion error (or the
    // conversion error of a frame) and leaves them as they were.
    void LoadFromStream(TStream* aStream);
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);
    TActorAnimation* Last() const { return Count() > 0 ? Items(Count() - 1) : nullptr; }
    TGLActor* Owner() const { return owner_; }

private:
    TGLActor* owner_;
};

// Something that blends a further skeletal animation into an actor's pose.
class TGLBaseAnimationControler : public TComponent {
    VX_CLASS(TGLBaseAnimationControler, TComponent)
public:
    explicit TGLBaseAnimationControler(TComponent* AOwner);
    // Leaves the actor.
    ~TGLBaseAnimationControler() override;
    static void Publish(TPublisher& p);

    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Asks the actor to render again.
    virtual void ControlerChanged();
    // Fills the interpolation of this controller's pose; False when it adds none.
    virtual bool ApplyToLerpInfo(TBlendedLerpInfo& lerpInfo);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    TGLActor* Actor() const { return actor_; }
    // Detaches from the old actor, attaches to the new one.
    void SetActor(TGLActor* value);

private:
    friend class TGLActor;
    bool enabled_ = true;
    TGLActor* actor_ = nullptr;
};

// Blends the frame at Ratio (0 .. 1) of a named animation of the actor.
class TGLAnimationControler : public TGLBaseAnimationControler {
    VX_CLASS(TGLAnimationControler, TGLBaseAnimationControler)
public:
    explicit TGLAnimationControler(TComponent* AOwner) : TGLBaseAnimationControler(AOwner) {}
    static void Publish(TPublisher& p);

    // Only with an animation name.
    void ControlerChanged() override;
    bool ApplyToLerpInfo(TBlendedLerpInfo& lerpInfo) override;

    const std::string& AnimationName() const { return animationName_; }
    void SetAnimationName(const std::string& value);
    float Ratio() const { return ratio_; }
    void SetRatio(float value);

private:
    std::string animationName_;
    float ratio_ = 0;
};

// The animated mesh: its frames are the morph targets of its mesh objects or the frames of its skeleton. It steps
// through them with the cadencer's progress in one of several modes, interpolates between them and switches between
// named animations.
class TGLActor : public TGLBaseMesh {
    VX_CLASS(TGLActor, TGLBaseMesh)
public:
    explicit TGLActor(TComponent* AOwner);
    ~TGLActor() override;
    static void Publish(TPublisher& p);

    // Another actor: the base mesh, the animations, the mode, then Synchronize.
    void Assign(TPersistent* Source) override;
    // Poses the mesh for the current frame (with the controllers' blends), then draws it.
    void BuildList(TRenderContextInfo& rci) override;
    void DoProgress(const TProgressTimes& progressTime) override;
    // Empties the animations, then loads as the base mesh.
    void LoadFromStream(const std::string& filename, TStream* aStream) override;
    // The whole range of frames from frame 0, then the base mesh's preparation.
    void PrepareMesh() override;
    void PrepareBuildList(TRenderContextInfo& rci) override;

    void SetCurrentFrameDirect(int Value) { currentFrame_ = Value; }
    // The frame that follows the current one in the play mode.
    int NextFrameIndex() const;
    void NextFrame(int nbSteps = 1);
    void PrevFrame(int nbSteps = 1);
    // Morph targets or skeleton frames, by Reference; 0 for aarNone.
    int FrameCount() const;
    // Nothing for nil. A smooth switch waits for the next whole frame step.
    void SwitchToAnimation(TActorAnimation* anAnimation, bool smooth = false);
    void SwitchToAnimation(const std::string& animationName, bool smooth = false);
    // An index outside the animations does nothing.
    void SwitchToAnimation(int animationIndex, bool smooth = false);
    // The name of the animation holding the current frame, or ''.
    std::string CurrentAnimation() const;
    // Frames, reference, delta, mode and pending switch of another actor (nil: nothing).
    void Synchronize(TGLActor* referenceActor);
    bool isSwitchingAnimation() const { return targetSmoothAnimation_ != nullptr; }
    void AttachControler(TGLBaseAnimationControler* aControler);
    // Raises the assertion error for an actor without controllers.
    void DetachControler(TGLBaseAnimationControler* aControler);
    int ControlerCount() const { return controlers_ ? static_cast<int>(controlers_->size()) : 0; }

    int StartFrame() const { return startFrame_; }
    void SetStartFrame(int value);
    int EndFrame() const { return endFrame_; }
    void SetEndFrame(int value);
    TActorAnimationReference Reference() const { return reference_; }
    void SetReference(TActorAnimationReference value) { reference_ = value; }
    int CurrentFrame() const { return currentFrame_; }
    void SetCurrentFrame(int value);
    float CurrentFrameDelta() const { return currentFrameDelta_; }
    void SetCurrentFrameDelta(float value) { currentFrameDelta_ = value; }
    TActorFrameInterpolation FrameInterpolation() const { return frameInterpolation_; }
    void SetFrameInterpolation(TActorFrameInterpolation value) { frameInterpolation_ = value; }
    TActorAnimationMode AnimationMode() const { return animationMode_; }
    void SetAnimationMode(TActorAnimationMode value) { animationMode_ = value; }
    int Interval() const { return interval_; }
    void SetInterval(int value) { interval_ = value; }
    TGLActorOptions Options() const { return options_; }
    void SetOptions(TGLActorOptions value);
    TActorAnimations* Animations() const { return animations_.get(); }
    void SetAnimations(TActorAnimations* value) { animations_->Assign(value); }
    bool StoreAnimations() const { return animations_->Count() > 0; }

    TNotifyEvent OnFrameChanged;
    TNotifyEvent OnEndFrameReached;
    TNotifyEvent OnStartFrameReached;

    // A controller being freed is detached.
    void Notification(TComponent* AComponent, TOperation Operation) override;

protected:
    // The frames read with the actor are applied once its model is there.
    void Loaded() override;

private:
    friend class TActorAnimation;

    // The stored StartFrame, EndFrame and CurrentFrame: the setters refuse them while no model is loaded, so they
    // are kept as read (a value not stored is 0) until the actor is loaded and has frames.
    struct TStoredFrames {
        bool Read = false;
        int Start = 0;
        int End = 0;
        int Current = 0;
    };
    void KeepStoredFrame(int TStoredFrames::*frame, int value);
    // The published setters: the frame setters, the value also kept while the actor is read.
    void SetStoredStartFrame(int value);
    void SetStoredEndFrame(int value);
    void SetStoredCurrentFrame(int value);
    void ApplyStoredFrames();

    TStoredFrames storedFrames_;
    int startFrame_ = 0;
    int endFrame_ = 0;
    TActorAnimationReference reference_ = aarMorph;
    int currentFrame_ = 0;
    float currentFrameDelta_ = 0;
    TActorFrameInterpolation frameInterpolation_ = afpLinear;
    int interval_ = 100;
    TActorAnimationMode animationMode_ = aamNone;
    std::unique_ptr<TActorAnimations> animations_;
    TActorAnimation* targetSmoothAnimation_ = nullptr;
    std::unique_ptr<std::vector<TGLBaseAnimationControler*>> controlers_;
    TGLActorOptions options_;
};

} // namespace vx
