// Wavefront OBJ files (and the strip variant with extension objf): the reader builds one mesh object of face groups
// whose corners carry their own vertex, normal and texture-coordinate numbers, takes materials from the MTL file the
// OBJ file names, and the writer puts every mesh object of a free form back as OBJ text.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/ClassesStrings.h"

#include <memory>
#include <string>

namespace vx {

// The reader pulls its stream through a buffer of this many bytes.
constexpr int BufSize = 10240;
// The expected length of a line; longer lines are read whole.
constexpr int LineLen = 100;

// A reading failure with the number of the line it happened at.
class EGLOBJFileError : public Exception {
public:
    explicit EGLOBJFileError(std::string message = {}, int lineNo = 0) : Exception(std::move(message)), LineNo(lineNo)
    {}
    const char* ClassName() const noexcept override { return "EGLOBJFileError"; }

    int LineNo;
};

enum TOBJFGMeshMode { objfgmmPolygons, objfgmmTriangleStrip };
VX_ENUM_TYPE(TOBJFGMeshMode, "objfgmmPolygons", "objfgmmTriangleStrip")

// A face group of corners with vertex, normal and texture-coordinate indices (-1: none) that either form consecutive
// polygons, whose corner counts it keeps, or one triangle strip. It is stored as its parent is; read back, it is a
// polygon group of triangles.
class TOBJFGVertexNormalTexIndexList : public TFGVertexNormalTexIndexList {
    VX_CLASS(TOBJFGVertexNormalTexIndexList, TFGVertexNormalTexIndexList)
public:
    TOBJFGVertexNormalTexIndexList();
    static TOBJFGVertexNormalTexIndexList* CreateOwned(TFaceGroups* AOwner);
    ~TOBJFGVertexNormalTexIndexList() override;

    void ReadFromFiler(TVirtualReader* reader) override;
    // Fans each polygon from its first corner; a strip is converted. Texture coordinates and normals come from the
    // corners' own indices, a zero entry where the index is -1 or the mesh object's list is empty.
    void AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords = nullptr,
                        TAffineVectorList* aNormals = nullptr) override;
    int TriangleCount() override;
    // One GL polygon per polygon, or one strip.
    void BuildList(TRenderContextInfo& mrci) override;

    void Add(int vertexIdx, int normalIdx, int texCoordIdx);
    // Closes the polygon of the corners added since the last one (polygon mode only).
    void PolygonComplete();

    TOBJFGMeshMode Mode() const { return mode_; }
    // Only before the first corner; polygon mode keeps corner counts, strip mode none.
    void SetMode(TOBJFGMeshMode value);
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    // The corner count of each completed polygon; nil in strip mode.
    TIntegerList* PolygonVertices() const { return polygonVertices_.get(); }
    int CurrentVertexCount() const { return currentVertexCount_; }

private:
    TOBJFGMeshMode mode_ = objfgmmTriangleStrip;
    std::string name_;
    std::unique_ptr<TIntegerList> polygonVertices_;
    int currentVertexCount_ = 0;
};

// The lines of an MTL file, with the look-ups the OBJ reader makes in them.
class TGLMTLFile : public TStringList {
    VX_CLASS(TGLMTLFile, TStringList)
public:
    // Trims every line, drops empty and comment lines ("#", "$") and turns the first tab of each line into a blank.
    void Prepare();
    // The rest of the line that starts with the property name (any case) and a blank, within the lines of the
    // material (its "newmtl" line matched in any case); empty when there is none.
    std::string MaterialStringProperty(const std::string& materialName, const std::string& propertyName) const;
    // The property's items, split at blanks and commas: the default without any, otherwise (0, 0, 0, 0) with the
    // first up to four components set from them (0 where one is not a number).
    TVector MaterialVectorProperty(const std::string& materialName, const std::string& propertyName,
                                   const TVector& defaultValue) const;
};

class TGLOBJVectorFile : public TVectorFile {
    VX_CLASS(TGLOBJVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead, dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // Appends one mesh object; it stays, with the groups read so far, when reading fails.
    void LoadFromStream(TStream* aStream) override;
    // Writes every mesh object of the owner, which must be a free form.
    void SaveToStream(TStream* aStream) override;
};

// The persistent class that the format's rows bring, registered right after them.
void RegisterOBJClasses();
void UnregisterOBJClasses();

} // namespace vx
