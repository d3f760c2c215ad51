// The mesh model that every loaded model is read into: mesh objects with their vertex data (positions, normals,
// colours, texture and lightmap coordinates, extra four-component lists), the face groups that index that data in
// one of three ways, and the lists that hold them. They extract triangles for ray casts and collision, build
// normals and tangent spaces, and archive themselves through the engine filers (the body of the engine's own mesh
// file format).
#pragma once

#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorLists.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBaseMesh;
class TGLLibMaterial;
class TGLMaterialLibrary;
class TMeshObjectList;
class TFaceGroups;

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

enum TFaceGroupMeshMode { fgmmTriangles, fgmmTriangleStrip, fgmmFlatTriangles, fgmmTriangleFan, fgmmQuads };
VX_ENUM_TYPE(TFaceGroupMeshMode, "fgmmTriangles", "fgmmTriangleStrip", "fgmmFlatTriangles", "fgmmTriangleFan",
             "fgmmQuads")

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
    // A change clears the set of uploaded buffers.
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

private:
    // Refuses (the read error) a face-group index outside the mesh's vertices, normals or texture coordinates.
    void CheckFaceGroupIndices() const;
    friend class TMeshObjectList;
    // The face group holding triangle tri and tri's index inside it, or nil.
    class TFGVertexIndexList* FaceGroupOfTriangle(int tri, int& local) const;
    // Vertex positions of the corners of triangle tri; false past the last face group.
    bool TriangleCorners(int tri, int32_t (&corners)[3]) const;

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

    // Items must be mesh objects; each read item gets the list as Owner.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Drops the material cache, then detaches and frees every mesh object.
    void Clear() override;

    void GetExtents(TAffineVector& min, TAffineVector& max);
    void Translate(const TAffineVector& delta);
    TAffineVectorList* ExtractTriangles(TAffineVectorList* texCoords = nullptr, TAffineVectorList* normals = nullptr);
    int TriangleCount();
    void Prepare();
    // The first mesh object named exactly MeshName (case-sensitive), or nil.
    TMeshObject* FindMeshByName(const std::string& MeshName) const;
    void BuildTangentSpace(bool buildBinormals = true, bool buildTangents = true);
    void PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib);
    void DropMaterialLibraryCache();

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
    TFaceGroups* owner_ = nullptr;
    std::string materialName_;
    TGLLibMaterial* materialCache_ = nullptr;
    int lightMapIndex_ = -1;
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

private:
    std::unique_ptr<TIntegerList> vertexIndices_;
    TFaceGroupMeshMode mode_ = fgmmTriangles;
    bool indexBufferCurrent_ = false;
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

} // namespace vx
