/*
 * Turns the node tree of a VRML text into mesh objects and materials of the owning mesh. Walk goes
 * down the tree with a current matrix and material; a coordinate node opens a mesh object, and the
 * normals, texture coordinates and face sets after it go to that object. Polygons are cut into
 * triangles by corner position, so index lists with the same corner counts stay in step.
 * RebuildMesh then gives a mesh one vertex per distinct corner and has to wait until the mesh is
 * complete: Walk calls it at the next coordinate node, LoadFromStream for the last mesh.
 */
#include "engine/formats/GLFileVRML.h"

#include "engine/base/MeshUtils.h"
#include "engine/base/VectorGeometry.h"
#include "engine/formats/VRMLParser.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <numbers>

namespace vx {

namespace {

const char* const cFormat = "VRML";
constexpr TMatrix cIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The corner positions of polygons in one index array, and the triangles they were cut into.
struct TPolygons {
    // One entry per polygon, those of fewer than three corners included, so a polygon's number is
    // its index here and in FirstTriangle.
    std::vector<int> CornerCounts;
    // Per polygon, the offset of its first triangle in Triangles (three positions each).
    std::vector<size_t> FirstTriangle;
    // Positions count within their polygon, not in the vertex list. A quad followed by a triangle
    // gives CornerCounts 4 3, FirstTriangle 0 6 and Triangles 0 1 2 0 2 3 0 1 2.
    std::vector<int> Triangles;
};

// Serves one walk: matrix and material follow the branch being walked, while the current mesh and
// the record of material changes last as long as the reader.
class TVRMLReader {
public:
    explicit TVRMLReader(TGLBaseMesh* owner) : owner_(owner) {}

    void Walk(TVRMLNode* node);
    void RebuildMesh(TMeshObject* mesh);
    TMeshObject* CurrentMesh() const { return mesh_; }
    // Puts the material library back as it was before the walk: the materials it added go, the ones it changed
    // take back their front properties and blending.
    void UndoMaterials();

private:
    TGLLibMaterial* MaterialFrom(TVRMLMaterial* node);
    void ApplyTransform(const TVRMLTransform* transform);
    void ReadFaceSet(TVRMLNode* node);
    // Cuts the polygons of array (ended by -1) into target; coordinates are the coordinate array's polygons, or
    // nil for the coordinate array itself.
    void CutPolygons(TVRMLIntegerArray* array, TIntegerList* target, TPolygons* polygons, const TPolygons* coordinates);
    void RebuildGroup(TMeshObject* mesh, int groupIndex, TAffineVectorList& vertices, TAffineVectorList& normals,
                      TAffineVectorList& texCoords);

    TGLBaseMesh* owner_;
    // Applied to positions and normals as they are read, so face sets and the rebuild need no
    // transform.
    TMatrix matrix_ = cIdentityMatrix;
    // The material for the next face set, nil while there is none. A new material node also starts
    // from its front properties.
    TGLLibMaterial* material_ = nullptr;
    // In radians, as std::cos takes it; 0.5 is about 28.6 degrees. Walk does not restore it on the
    // way up, so a hint holds until the next one.
    float creaseAngle_ = 0.5f;
    // Opened by the latest Coordinate3 node and nil before the first. It belongs to the owner's
    // mesh objects, not to the reader.
    TMeshObject* mesh_ = nullptr;
    int untitledCounter_ = 0;
    // A material the library had before the walk, with copies of what MaterialFrom may overwrite.
    struct TChangedMaterial {
        TGLLibMaterial* Material;
        std::unique_ptr<TGLFaceProperties> Front;
        TBlendingMode Blending;
    };
    // Materials this walk created. They need no copy in changed_, since undoing deletes them.
    std::vector<TGLLibMaterial*> added_;
    std::vector<TChangedMaterial> changed_;
};

// MaterialFrom enters a material in at most one of the two lists, so nothing is both put back and
// deleted. Both lists end empty, so a second call does nothing.
void TVRMLReader::UndoMaterials()
{
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) {
        it->Material->Material()->FrontProperties()->Assign(it->Front.get());
        it->Material->Material()->SetBlendingMode(it->Blending);
    }
    changed_.clear();
    for (auto it = added_.rbegin(); it != added_.rend(); ++it)
        delete *it;
    added_.clear();
}

// The first loop takes in transforms, materials, hints and uses among the children; after it the
// node's own type is acted on or its children are walked. A transform or material therefore holds
// for all children of its node, those before it included, and ends with the node.
void TVRMLReader::Walk(TVRMLNode* node)
{
    const TMatrix savedMatrix = matrix_;
    TGLLibMaterial* const savedMaterial = material_;
    for (int i = 0; i < node->Count(); ++i) {
        TVRMLNode* child = node->Nodes(i);
        if (auto* transform = dynamic_cast<TVRMLTransform*>(child)) {
            ApplyTransform(transform);
        } else if (auto* material = dynamic_cast<TVRMLMaterial*>(child)) {
            material_ = MaterialFrom(material);
        } else if (auto* hints = dynamic_cast<TVRMLShapeHints*>(child)) {
            creaseAngle_ = hints->CreaseAngle;
        } else if (auto* use = dynamic_cast<TVRMLUse*>(child)) {
            // A name that no library material bears leaves the current material in force.
            if (TGLMaterialLibrary* library = owner_->MaterialLibrary())
                if (TGLLibMaterial* used = library->Materials()->GetLibMaterialByName(use->Value))
                    material_ = used;
        }
    }
    const std::string& type = node->Name();
    // The numbers are looked for in the first child alone. When that is something else, a
    // coordinate node still opens a mesh, but an empty one.
    auto* values = node->Count() > 0 ? dynamic_cast<TVRMLSingleArray*>(node->Nodes(0)) : nullptr;
    if (type == "Coordinate3") {
        if (node->Count() > 0) {
            // The mesh before is complete at this point, as later nodes fill the new one. At the
            // first coordinate node it is nil and RebuildMesh returns at once.
            RebuildMesh(mesh_);
            mesh_ = TMeshObject::CreateOwned(owner_->MeshObjects());
            if (values != nullptr) {
                TAffineVectorList* vertices = mesh_->Vertices();
                const TSingleList* v = values->Values();
                vertices->SetCapacity(v->Count() / 3);
                // Numbers after the last full triple are dropped: eight values give two vertices.
                for (int k = 0; k + 2 < v->Count(); k += 3)
                    vertices->Add(v->Items(k), v->Items(k + 1), v->Items(k + 2));
                vertices->TransformAsPoints(matrix_);
            }
        }
    } else if (type == "Normal") {
        if (node->Count() > 0 && mesh_ != nullptr && values != nullptr) {
            // Kept apart until transformed, so that normals the mesh already holds do not go
            // through a matrix a second time.
            TAffineVectorList added;
            const TSingleList* v = values->Values();
            added.SetCapacity(v->Count() / 3);
            for (int k = 0; k + 2 < v->Count(); k += 3)
                added.Add(v->Items(k), v->Items(k + 1), v->Items(k + 2));
            added.TransformAsVectors(matrix_);
            mesh_->Normals()->Add(&added);
        }
    } else if (type == "TextureCoordinate2") {
        if (node->Count() > 0 && mesh_ != nullptr && values != nullptr) {
            TAffineVectorList* texCoords = mesh_->TexCoords();
            const TSingleList* v = values->Values();
            GrowFor(texCoords, v->Count() / 2);
            for (int k = 0; k + 1 < v->Count(); k += 2)
                texCoords->Add(v->Items(k), v->Items(k + 1));
        }
    } else if (type == "IndexedFaceSet") {
        if (node->Count() > 0 && mesh_ != nullptr)
            ReadFaceSet(node);
    } else {
        // Nodes of other types are treated as containers: their children start from the matrix and
        // material gathered above.
        for (int i = 0; i < node->Count(); ++i)
            Walk(node->Nodes(i));
    }
    matrix_ = savedMatrix;
    material_ = savedMaterial;
}

// Rows 0 to 2 hold rotation and scale and row 3 the translation, the layout for points written as
// rows. The new matrix is multiplied in on the left, so a point goes through it before the
// transforms of the enclosing nodes.
void TVRMLReader::ApplyTransform(const TVRMLTransform* transform)
{
    const TVector& r = transform->Rotation;
    TMatrix m = cIdentityMatrix;
    // Four zeros leave the identity; any other rotation also brings in the quarter turn about Z.
    if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0)
        m = MatrixMultiply(CreateRotationMatrix(TAffineVector{r[0], r[1], r[2]}, r[3]),
                           CreateRotationMatrixZ(std::numbers::pi_v<float> / 2));
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 4; ++k)
            m[row][k] *= transform->ScaleFactor[row];
    // Row 3 lies outside the scaling loop, so this node's scale does not touch its own
    // translation. The scale of enclosing nodes does, through the product below.
    m[3] = {transform->Center[0], transform->Center[1], transform->Center[2], 1};
    matrix_ = MatrixMultiply(m, matrix_);
}

// Finds or adds the library material for a node and lays the fields the node gives over the front
// properties of the material in force. Without a library the answer is nil, and the face sets that
// follow name no material.
TGLLibMaterial* TVRMLReader::MaterialFrom(TVRMLMaterial* node)
{
    TGLMaterialLibrary* library = owner_->MaterialLibrary();
    if (library == nullptr)
        return nullptr;
    TGLLibMaterials* materials = library->Materials();
    std::string name = node->DefName();
    if (name.empty()) {
        // The counter stays on the name it found; the next unnamed material finds that name taken
        // and moves on. With UntitledMaterial0 already in the library, the first gets number 1 and
        // the second number 2.
        for (;;) {
            name = "UntitledMaterial" + std::to_string(untitledCounter_);
            if (materials->GetLibMaterialByName(name) == nullptr)
                break;
            ++untitledCounter_;
        }
    }
    TGLLibMaterial* result = materials->GetLibMaterialByName(name);
    if (result == nullptr) {
        result = materials->Add();
        result->SetName(name);
        added_.push_back(result);
    } else if (std::find(added_.begin(), added_.end(), result) == added_.end() &&
               std::none_of(changed_.begin(), changed_.end(),
                            [&](const TChangedMaterial& c) { return c.Material == result; })) {
        // Copied at the first change alone: a copy taken at a later one would hold values of this
        // walk, and UndoMaterials would bring those back.
        auto front = std::make_unique<TGLFaceProperties>(nullptr);
        front->Assign(result->Material()->FrontProperties());
        changed_.push_back({result, std::move(front), result->Material()->BlendingMode()});
    }
    TGLFaceProperties* front = result->Material()->FrontProperties();
    // Fields the node leaves out are thus inherited from the material in force. This has to come
    // before the node's own fields, which it would otherwise overwrite.
    if (material_ != nullptr)
        front->Assign(material_->Material()->FrontProperties());
    // The node's colours carry no alpha, so the alpha already there is kept until a transparency
    // below replaces it.
    auto setColour = [](TGLColor* colour, const TAffineVector& v) {
        colour->SetColor(v[0], v[1], v[2], colour->Alpha());
    };
    if (node->HasDiffuse)
        setColour(front->Diffuse(), node->DiffuseColor);
    if (node->HasAmbient)
        setColour(front->Ambient(), node->AmbientColor);
    if (node->HasSpecular)
        setColour(front->Specular(), node->SpecularColor);
    if (node->HasEmissive)
        setColour(front->Emission(), node->EmissiveColor);
    // Zero counts as unset and becomes 16. A shininess given by the node comes after this, so an
    // explicit 0 stays 0.
    if (front->Shininess() == 0)
        front->SetShininess(16);
    if (node->HasShininess) {
        // Shininess runs from 0 to 1 in the file and from 0 to 128 in the material; values outside are held at
        // the ends.
        const float s = std::floor(node->Shininess * 128);
        // A shininess of 0.2 gives 25.6 and so 25; 1.5 is held at 128. A value that is no number
        // fails both comparisons and gives 0, so the cast sees nothing out of range.
        front->SetShininess(s >= 128 ? 128 : (s > 0 ? static_cast<int>(s) : 0));
    }
    if (node->HasTransparency) {
        // All four colours share the one value: a transparency of 0.25 gives them an alpha of
        // 0.75. Blending is switched whenever the field is present, even when it is 0.
        const float alpha = 1 - node->Transparency;
        for (TGLColor* colour : {front->Diffuse(), front->Ambient(), front->Specular(), front->Emission()})
            colour->SetAlpha(alpha);
        result->Material()->SetBlendingMode(bmTransparency);
    }
    return result;
}

// Gathers values up to a -1, cuts that polygon by corner position and writes the values at those
// positions to target. Values after the last -1 make no polygon. When polygons is given, the cuts
// are recorded there for the normal and texture coordinate arrays to follow.
void TVRMLReader::CutPolygons(TVRMLIntegerArray* array, TIntegerList* target, TPolygons* polygons,
                              const TPolygons* coordinates)
{
    const TIntegerList* values = array->Values();
    const int vertexCount = mesh_->Vertices()->Count();
    std::vector<int> polygon;
    std::vector<TAffineVector> points;
    std::vector<int> triangles;
    size_t polygonNumber = 0;
    for (int k = 0; k < values->Count(); ++k) {
        const int32_t value = values->Items(k);
        if (value != -1) {
            polygon.push_back(value);
            continue;
        }
        const int n = static_cast<int>(polygon.size());
        triangles.clear();
        // Values are numbered from 1 in their array.
        const int firstValue = k - n + 1;
        // Coordinate indices are checked here for polygons of any size, since small ones are cut
        // without a look at the vertices. In 0 1 2 -1 2 1 3 -1 the second polygon ends at k = 7,
        // so its first value is number 5.
        if (coordinates == nullptr)
            for (int j = 0; j < n; ++j)
                CheckIndex(cFormat, "CoordIndexArray index", polygon[static_cast<size_t>(j)], vertexCount, "value",
                           firstValue + j);
        if (coordinates != nullptr && polygonNumber < coordinates->CornerCounts.size() &&
            coordinates->CornerCounts[polygonNumber] == n) {
            // The same corners as the coordinate polygon: its triangles by position keep the lists in step.
            const size_t first = coordinates->FirstTriangle[polygonNumber];
            // The last polygon has no successor in FirstTriangle, so its triangles run to the end
            // of the list.
            const size_t end = polygonNumber + 1 < coordinates->FirstTriangle.size()
                                   ? coordinates->FirstTriangle[polygonNumber + 1]
                                   : coordinates->Triangles.size();
            triangles.assign(coordinates->Triangles.begin() + static_cast<std::ptrdiff_t>(first),
                             coordinates->Triangles.begin() + static_cast<std::ptrdiff_t>(end));
        } else if (n > 4) {
            // The tessellation needs points in space, so the values are looked up as vertices. A
            // normal or texture coordinate polygon that gets here, its size differing from the
            // coordinate polygon's, is therefore checked against the vertex count as well.
            points.clear();
            const std::string item = array->Name() + " index";
            for (int j = 0; j < n; ++j) {
                const int index = polygon[static_cast<size_t>(j)];
                CheckIndex(cFormat, item.c_str(), index, vertexCount, "value", firstValue + j);
                points.push_back(mesh_->Vertices()->Items(index));
            }
            TessellateVRMLPolygon(points, triangles);
        } else if (n >= 3) {
            // Triangles and quads are fanned from their first corner whatever their shape; fewer
            // than three corners give no triangle.
            triangles.insert(triangles.end(), {0, 1, 2});
            if (n == 4)
                triangles.insert(triangles.end(), {0, 2, 3});
        }
        // Recorded even when no triangle came out, so that polygonNumber in the calls for the
        // other arrays still meets the matching polygon.
        if (polygons != nullptr) {
            polygons->CornerCounts.push_back(n);
            polygons->FirstTriangle.push_back(polygons->Triangles.size());
            polygons->Triangles.insert(polygons->Triangles.end(), triangles.begin(), triangles.end());
        }
        // Positions turn into index values here: the quad 5 6 7 8, cut as 0 1 2 0 2 3, adds 5 6 7
        // 5 7 8.
        GrowFor(target, static_cast<int>(triangles.size()));
        for (const int position : triangles)
            target->Add(polygon[static_cast<size_t>(position)]);
        polygon.clear();
        ++polygonNumber;
    }
}

// Adds one face group to the current mesh, which the caller has checked for nil, and fills its
// index lists. Several face sets after one coordinate node become groups of the same mesh, each
// with its own material name.
void TVRMLReader::ReadFaceSet(TVRMLNode* node)
{
    TFGVertexNormalTexIndexList* group = TFGVertexNormalTexIndexList::CreateOwned(mesh_->FaceGroups());
    mesh_->SetMode(momFaceGroups);
    if (material_ != nullptr)
        group->SetMaterialName(material_->Name());
    // The coordinate polygons first: normal and texture-coordinate polygons of the same size follow their cuts.
    TPolygons coordinates;
    for (int i = 0; i < node->Count(); ++i)
        if (auto* array = dynamic_cast<TVRMLIntegerArray*>(node->Nodes(i)); array && array->Name() == "CoordIndexArray")
            CutPolygons(array, group->VertexIndices(), &coordinates, nullptr);
    for (int i = 0; i < node->Count(); ++i) {
        auto* array = dynamic_cast<TVRMLIntegerArray*>(node->Nodes(i));
        if (array == nullptr)
            continue;
        if (array->Name() == "NormalIndexArray")
            CutPolygons(array, group->NormalIndices(), nullptr, &coordinates);
        else if (array->Name() == "TextureCoordIndexArray")
            CutPolygons(array, group->TexCoordIndices(), nullptr, &coordinates);
    }
}

// The list of corner references into a list of count entries: indices when it has any, else the vertex indices;
// every corner must have one inside the list.
const TIntegerList* CornerIndices(const TIntegerList* indices, const TIntegerList* vertexIndices, int count,
                                  const char* array)
{
    // Vertex indices used as a fallback are held against the size of the other list below: a
    // corner on vertex 9 then needs at least ten normals.
    const TIntegerList* result = indices->Count() > 0 ? indices : vertexIndices;
    // Whole triangles alone count: seven vertex indices are six corners.
    const int corners = vertexIndices->Count() - vertexIndices->Count() % 3;
    if (result->Count() < corners)
        RaiseInvalidFile(cFormat, std::string(array) + " holds " + std::to_string(result->Count()) + " indices for " +
                                      std::to_string(corners) + " corners");
    const std::string item = std::string(array) + " index";
    for (int k = 0; k < corners; ++k)
        CheckIndex(cFormat, item.c_str(), result->Items(k), count, "corner", k);
    return result;
}

// Replaces a group by one with a single index list. Its corners are first spread out, each with
// position, normal and any texture coordinate; equal corners are then merged and appended to the
// three lists, which collect the vertices of all groups. The mesh's own lists are read but left
// alone, as the groups still to come index them.
void TVRMLReader::RebuildGroup(TMeshObject* mesh, int groupIndex, TAffineVectorList& vertices,
                               TAffineVectorList& normals, TAffineVectorList& texCoords)
{
    TFaceGroups* groups = mesh->FaceGroups();
    auto* group = dynamic_cast<TFGVertexIndexList*>(groups->Items(groupIndex));
    if (group == nullptr)
        return;
    auto* withLists = dynamic_cast<TFGVertexNormalTexIndexList*>(group);
    const TAffineVectorList* meshVertices = mesh->Vertices();
    const TIntegerList* vertexIndices = group->VertexIndices();
    const int triangleCount = vertexIndices->Count() / 3;
    const int corners = triangleCount * 3;
    for (int k = 0; k < corners; ++k)
        CheckIndex(cFormat, "CoordIndexArray index", vertexIndices->Items(k), meshVertices->Count(), "corner", k);
    // Asked of the mesh and not of the group, so that all groups answer alike. The collected
    // normals then stay as long as the collected vertices, and the texture coordinates are either
    // as long or empty.
    const bool hasNormals = mesh->Normals()->Count() > 0;
    const bool hasTexture = mesh->TexCoords()->Count() > 0;
    // Stands in for the lists a plain vertex index group lacks, which makes CornerIndices fall
    // back on the vertex indices.
    TIntegerList noIndices;
    const TIntegerList* normalIndices = nullptr;
    const TIntegerList* texIndices = nullptr;
    if (hasNormals)
        normalIndices = CornerIndices(withLists ? withLists->NormalIndices() : &noIndices, vertexIndices,
                                      mesh->Normals()->Count(), "NormalIndexArray");
    if (hasTexture)
        texIndices = CornerIndices(withLists ? withLists->TexCoordIndices() : &noIndices, vertexIndices,
                                   mesh->TexCoords()->Count(), "TextureCoordIndexArray");

    TAffineVectorList newVertices, newNormals, newTexCoords;
    newVertices.SetCapacity(corners);
    newNormals.SetCapacity(corners);
    if (hasTexture)
        newTexCoords.SetCapacity(corners);
    std::vector<TAffineVector> faceNormals;
    // The triangles around each vertex, for the crease test.
    std::vector<int> firstAround, around;
    if (!hasNormals) {
        faceNormals.resize(static_cast<size_t>(triangleCount));
        for (int t = 0; t < triangleCount; ++t) {
            const TAffineVector p0 = meshVertices->Items(vertexIndices->Items(3 * t));
            const TAffineVector p1 = meshVertices->Items(vertexIndices->Items(3 * t + 1));
            const TAffineVector p2 = meshVertices->Items(vertexIndices->Items(3 * t + 2));
            // The edges are brought to unit length first, so the cross product does not shrink
            // with the square of a tiny triangle's size before it is normalised.
            faceNormals[static_cast<size_t>(t)] = VectorNormalize(
                VectorCrossProduct(VectorNormalize(VectorSubtract(p1, p0)), VectorNormalize(VectorSubtract(p2, p0))));
        }
        // The triangles of vertex v will stand in around from firstAround[v] up to firstAround[v +
        // 1]. For the indices 0 1 2 0 2 3 the counts 2 1 2 1 become the offsets 0 2 3 5 6, and
        // around becomes 0 1 0 0 1 1.
        firstAround.assign(static_cast<size_t>(meshVertices->Count()) + 1, 0);
        for (int k = 0; k < corners; ++k)
            ++firstAround[static_cast<size_t>(vertexIndices->Items(k)) + 1];
        for (size_t v = 1; v < firstAround.size(); ++v)
            firstAround[v] += firstAround[v - 1];
        around.resize(static_cast<size_t>(corners));
        std::vector<int> fill(firstAround.begin(), firstAround.end() - 1);
        // Going through the corners in order puts the triangle numbers of a vertex in rising
        // order, so repeats stand side by side. The sum for the smooth normal relies on that to
        // skip them.
        for (int k = 0; k < corners; ++k)
            around[static_cast<size_t>(fill[static_cast<size_t>(vertexIndices->Items(k))]++)] = k / 3;
    }
    // Face normals are compared by their dot product, so a larger value means a smaller angle: 0.5
    // radians gives about 0.878, and two faces at 45 degrees, with 0.707, make a crease.
    const float creaseCos = std::cos(creaseAngle_);
    // The smooth normal of a vertex, the normalised mean of the face normals of its triangles in their order, is
    // the same for every corner on it that is smooth: it is computed once, at its first such corner.
    std::vector<TAffineVector> smoothNormals;
    std::vector<bool> smoothKnown;
    if (!hasNormals) {
        smoothNormals.resize(static_cast<size_t>(meshVertices->Count()));
        smoothKnown.assign(static_cast<size_t>(meshVertices->Count()), false);
    }
    for (int k = 0; k < corners; ++k) {
        const int32_t v = vertexIndices->Items(k);
        newVertices.Add(meshVertices->Items(v));
        if (hasNormals) {
            newNormals.Add(mesh->Normals()->Items(normalIndices->Items(k)));
        } else {
            const int t = k / 3;
            const TAffineVector& face = faceNormals[static_cast<size_t>(t)];
            const int first = firstAround[static_cast<size_t>(v)];
            const int end = firstAround[static_cast<size_t>(v) + 1];
            // One neighbour beyond the crease angle is enough for the corner to take its face
            // normal. The neighbours come from this group alone, so triangles of other groups have
            // no say.
            bool smooth = true, neighbours = false;
            for (int a = first; a < end && smooth; ++a) {
                const int u = around[static_cast<size_t>(a)];
                if (u == t)
                    continue;
                neighbours = true;
                smooth = VectorDotProduct(face, faceNormals[static_cast<size_t>(u)]) > creaseCos;
            }
            if (!neighbours || !smooth) {
                newNormals.Add(face);
            } else {
                if (!smoothKnown[static_cast<size_t>(v)]) {
                    // A triangle that names the vertex twice counts once.
                    TAffineVector sum{0, 0, 0};
                    int count = 0;
                    for (int a = first; a < end; ++a) {
                        const int u = around[static_cast<size_t>(a)];
                        if (a > first && around[static_cast<size_t>(a) - 1] == u)
                            continue;
                        sum = VectorAdd(sum, faceNormals[static_cast<size_t>(u)]);
                        ++count;
                    }
                    // The count is at least two here, this triangle and one neighbour, so the
                    // division is by no zero.
                    smoothNormals[static_cast<size_t>(v)] =
                        VectorNormalize(VectorScale(sum, 1.0f / static_cast<float>(count)));
                    smoothKnown[static_cast<size_t>(v)] = true;
                }
                newNormals.Add(smoothNormals[static_cast<size_t>(v)]);
            }
        }
        if (hasTexture)
            newTexCoords.Add(mesh->TexCoords()->Items(texIndices->Items(k)));
    }

    // Corners of the same bits in position, normal and texture coordinate become one vertex, numbered in order of
    // first use after the vertices of the earlier groups.
    const int offset = vertices.Count();
    TIntegerList indices;
    indices.SetCapacity(corners);
    TAffineVectorList mergedVertices, mergedNormals, mergedTexCoords;
    {
        // A power of two, so that the mask below works as a remainder, and at least twice the
        // corners, so that a free slot remains to end a search: 12 corners take 32 slots.
        size_t tableSize = 16;
        while (tableSize < 2 * static_cast<size_t>(corners))
            tableSize *= 2;
        std::vector<int32_t> table(tableSize, -1);
        const TAffineVector* pv = newVertices.List();
        const TAffineVector* pn = newNormals.List();
        const TAffineVector* pt = hasTexture ? newTexCoords.List() : nullptr;
        std::vector<int32_t> firstCorner;
        firstCorner.reserve(static_cast<size_t>(corners));
        // Bits are compared, not values: 0 and -0 stay apart, while a component that is no number
        // matches its own bit pattern, which == would deny.
        auto same = [&](int a, int b) {
            return std::memcmp(&pv[a], &pv[b], sizeof(TAffineVector)) == 0 &&
                   std::memcmp(&pn[a], &pn[b], sizeof(TAffineVector)) == 0 &&
                   (pt == nullptr || std::memcmp(&pt[a], &pt[b], sizeof(TAffineVector)) == 0);
        };
        for (int k = 0; k < corners; ++k) {
            // Without texture coordinates the last three words stay zero and go into the hash of
            // all corners alike.
            uint32_t bits[9] = {};
            std::memcpy(bits, &pv[k], sizeof(TAffineVector));
            std::memcpy(bits + 3, &pn[k], sizeof(TAffineVector));
            if (pt != nullptr)
                std::memcpy(bits + 6, &pt[k], sizeof(TAffineVector));
            uint64_t hash = 0x9E3779B97F4A7C15ull;
            for (const uint32_t b : bits)
                hash = (hash ^ b) * 0xBF58476D1CE4E5B9ull;
            // The low bits of the products carry only the low bits of the words, which round coordinates leave
            // zero: the high bits are folded down.
            hash ^= hash >> 32;
            hash *= 0x94D049BB133111EBull;
            hash ^= hash >> 29;
            size_t slot = static_cast<size_t>(hash) & (tableSize - 1);
            int32_t id = -1;
            // Different corners can land on one slot, so the stored corner is compared in full
            // before its number is taken. A search that reaches a free slot has met a new corner,
            // and that slot is where it is entered.
            while (table[slot] >= 0) {
                if (same(firstCorner[static_cast<size_t>(table[slot])], k)) {
                    id = table[slot];
                    break;
                }
                slot = (slot + 1) & (tableSize - 1);
            }
            if (id < 0) {
                id = static_cast<int32_t>(firstCorner.size());
                table[slot] = id;
                firstCorner.push_back(k);
            }
            // Corners A B C A C D give 0 1 2 0 2 3, or 10 11 12 10 12 13 when earlier groups
            // brought ten vertices.
            indices.Add(id + offset);
        }
        const int merged = static_cast<int>(firstCorner.size());
        mergedVertices.SetCapacity(merged);
        mergedNormals.SetCapacity(merged);
        if (pt != nullptr)
            mergedTexCoords.SetCapacity(merged);
        // The order of firstCorner is that of the numbers given out, so the merged lists match the
        // indices.
        for (const int32_t k : firstCorner) {
            mergedVertices.Add(pv[k]);
            mergedNormals.Add(pn[k]);
            if (pt != nullptr)
                mergedTexCoords.Add(pt[k]);
        }
    }

    TFGVertexIndexList* fresh = TFGVertexIndexList::CreateOwned(groups);
    fresh->SetMode(group->Mode());
    fresh->SetMaterialName(group->MaterialName());
    fresh->SetVertexIndices(&indices);
    // The new group was appended at the end; moving it to the old one's place keeps the order of
    // the groups and the index RebuildMesh is counting with.
    groups->Move(groups->Count() - 1, groupIndex);
    delete group;
    GrowFor(&vertices, mergedVertices.Count());
    vertices.Add(&mergedVertices);
    GrowFor(&normals, mergedNormals.Count());
    normals.Add(&mergedNormals);
    GrowFor(&texCoords, mergedTexCoords.Count());
    texCoords.Add(&mergedTexCoords);
}

// The mesh's lists are replaced after the loop, since RebuildGroup reads them through the old
// indices. A mesh without vertices is left as it is.
void TVRMLReader::RebuildMesh(TMeshObject* mesh)
{
    if (mesh == nullptr || mesh->Vertices()->Count() == 0)
        return;
    TAffineVectorList vertices, normals, texCoords;
    for (int i = 0; i < mesh->FaceGroups()->Count(); ++i)
        RebuildGroup(mesh, i, vertices, normals, texCoords);
    if (vertices.Count() > 0)
        mesh->SetVertices(&vertices);
    if (normals.Count() > 0)
        mesh->SetNormals(&normals);
    if (texCoords.Count() > 0)
        mesh->SetTexCoords(&texCoords);
}

} // namespace

namespace {

// The corners of a polygon seen in its own plane: each turn is taken about the polygon's normal, so a polygon in a
// plane through the origin turns as well as any other.
struct TPlaneCorners {
    // In the order of the polygon's corners, so one corner number serves here and in the points in
    // space.
    std::vector<std::array<float, 2>> Points;

    explicit TPlaneCorners(const std::vector<TAffineVector>& points)
    {
        // The normal by Newell's sum; the corners are dropped onto the plane of its largest axis, turned so that
        // they keep the polygon's sense.
        double normal[3] = {0, 0, 0};
        const size_t n = points.size();
        // The sum gives twice the area seen along each axis. The unit square 0 0, 1 0, 1 1, 0 1 at
        // z = 5 gives 0, 0, 2; the same corners in reverse give -2.
        for (size_t k = 0; k < n; ++k) {
            const TAffineVector& a = points[k];
            const TAffineVector& b = points[(k + 1) % n];
            normal[0] += (double{a[1]} - b[1]) * (double{a[2]} + b[2]);
            normal[1] += (double{a[2]} - b[2]) * (double{a[0]} + b[0]);
            normal[2] += (double{a[0]} - b[0]) * (double{a[1]} + b[1]);
        }
        int axis = 2;
        if (std::fabs(normal[0]) > std::fabs(normal[1]) && std::fabs(normal[0]) > std::fabs(normal[2]))
            axis = 0;
        else if (std::fabs(normal[1]) > std::fabs(normal[2]))
            axis = 1;
        // The two axes follow the dropped one in cyclic order, x y for z. For a negative normal
        // the swap mirrors the view, so the reversed square is seen counterclockwise too.
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        if (normal[axis] < 0)
            std::swap(u, v);
        Points.reserve(n);
        for (const TAffineVector& p : points)
            Points.push_back({p[u], p[v]});
    }

    // 1 for a turn to the left, -1 to the right. 0 means corners in a line, but also a result that
    // is no number, which fails both comparisons.
    int Orientation(int a, int b, int c) const
    {
        const auto& p = Points[static_cast<size_t>(a)];
        const auto& q = Points[static_cast<size_t>(b)];
        const auto& r = Points[static_cast<size_t>(c)];
        const float d = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
};

// The corners in cells of a grid over their plane, so that the corners that may lie in a triangle are found from
// its bounding box. Corners with a coordinate that is no finite number are tried by every look-up.
class TCornerGrid {
public:
    // Sorts the corners into cells by counting: first_ takes the number per cell and then their
    // running sums, while live_ is the fill position and ends as the number of corners in the
    // cell. The points are kept by reference and have to outlive the grid.
    explicit TCornerGrid(const std::vector<std::array<float, 2>>& points) : points_(points)
    {
        const float inf = std::numeric_limits<float>::infinity();
        min_ = {inf, inf};
        std::array<float, 2> max = {-inf, -inf};
        const int size = static_cast<int>(points.size());
        for (const auto& p : points) {
            if (std::isfinite(p[0]) && std::isfinite(p[1]))
                for (size_t a = 0; a < 2; ++a) {
                    min_[a] = std::min(min_[a], p[a]);
                    max[a] = std::max(max[a], p[a]);
                }
        }
        // About one corner a cell, the cells as square as the corners' extent allows.
        double extent[2];
        // Without a finite corner the bounds are still crossed infinities, which also come out as
        // extent 0.
        for (size_t a = 0; a < 2; ++a) {
            const double e = static_cast<double>(max[a]) - min_[a];
            extent[a] = e > 0 && std::isfinite(e) ? e : 0;
        }
        const double cells = std::max(1, size);
        // 100 corners over an extent of 20 by 5 give 20 columns and, below, 5 rows.
        double columns = std::sqrt(cells);
        if (extent[0] > 0 && extent[1] > 0)
            columns = std::sqrt(cells * extent[0] / extent[1]);
        else if (extent[0] > 0)
            columns = cells;
        else if (extent[1] > 0)
            columns = 1;
        // Rounding down keeps the number of cells at or below that of the corners: ten corners and
        // 3.9 columns make 3 by 3.
        dims_[0] = static_cast<int>(std::clamp(columns, 1.0, cells));
        dims_[1] = static_cast<int>(std::clamp(cells / dims_[0], 1.0, cells));
        // Cells per unit of length; 0 puts all corners in the first cell of that axis.
        for (size_t a = 0; a < 2; ++a)
            scale_[a] = extent[a] > 0 ? static_cast<float>(dims_[a] / extent[a]) : 0;
        first_.assign(static_cast<size_t>(dims_[0]) * static_cast<size_t>(dims_[1]) + 1, 0);
        cellOf_.assign(points.size(), -1);
        for (size_t k = 0; k < points.size(); ++k) {
            const auto& p = points[k];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
                everywhere_.push_back(static_cast<int>(k));
                continue;
            }
            cellOf_[k] = Cell(0, p[0]) + dims_[0] * Cell(1, p[1]);
            ++first_[static_cast<size_t>(cellOf_[k]) + 1];
        }
        for (size_t c = 1; c < first_.size(); ++c)
            first_[c] += first_[c - 1];
        corners_.resize(static_cast<size_t>(first_.back()));
        place_.assign(points.size(), -1);
        live_.assign(first_.size() - 1, 0);
        next_.resize(first_.size());
        for (size_t k = 0; k < points.size(); ++k)
            if (const int cell = cellOf_[k]; cell >= 0) {
                const int at = first_[static_cast<size_t>(cell)] + live_[static_cast<size_t>(cell)]++;
                corners_[static_cast<size_t>(at)] = static_cast<int>(k);
                place_[k] = at;
            }
        // Cells with corners and the extra last entry name themselves, which is where NonEmpty
        // stops; an empty cell names the one after it.
        for (size_t c = 0; c < next_.size(); ++c)
            next_[c] = c + 1 < next_.size() && live_[c] == 0 ? static_cast<int>(c) + 1 : static_cast<int>(c);
    }

    // Takes a clipped corner out of its cell, so that look-ups no longer pass over it.
    void Remove(int k)
    {
        const int cell = cellOf_[static_cast<size_t>(k)];
        if (cell < 0)
            return;
        // The corner trades places with the last live one of its cell, and live_ shrinks past it.
        // With places 4 to 6 live, removing the corner at 4 brings the one at 6 there and leaves 4
        // and 5 live.
        const int last = first_[static_cast<size_t>(cell)] + --live_[static_cast<size_t>(cell)];
        const int at = place_[static_cast<size_t>(k)];
        const int moved = corners_[static_cast<size_t>(last)];
        corners_[static_cast<size_t>(at)] = moved;
        place_[static_cast<size_t>(moved)] = at;
        corners_[static_cast<size_t>(last)] = k;
        place_[static_cast<size_t>(k)] = last;
        cellOf_[static_cast<size_t>(k)] = -1;
        // The entry after the last cell exists, so this link is valid for that cell too.
        if (live_[static_cast<size_t>(cell)] == 0)
            next_[static_cast<size_t>(cell)] = cell + 1;
    }

    // Calls visit with every corner whose cell meets the box of the three corners until it answers true; answers
    // whether one did.
    template <class TVisit> bool AnyNear(int a, int b, int c, TVisit&& visit)
    {
        // Remove leaves these corners in, so visit has to recognise clipped ones itself.
        for (const int k : everywhere_)
            if (visit(k))
                return true;
        const auto& p = points_[static_cast<size_t>(a)];
        const auto& q = points_[static_cast<size_t>(b)];
        const auto& r = points_[static_cast<size_t>(c)];
        int low[2], high[2];
        for (size_t axis = 0; axis < 2; ++axis) {
            const float lo = std::min({p[axis], q[axis], r[axis]});
            const float hi = std::max({p[axis], q[axis], r[axis]});
            // A bound that is not finite has no cell, so the whole axis is searched.
            if (!std::isfinite(lo) || !std::isfinite(hi)) {
                low[axis] = 0;
                high[axis] = dims_[axis] - 1;
            } else {
                low[axis] = Cell(axis, lo);
                high[axis] = Cell(axis, hi);
            }
        }
        for (int y = low[1]; y <= high[1]; ++y) {
            const int row = dims_[0] * y;
            // NonEmpty may jump beyond this row, which ends the loop; the next row starts afresh
            // at its own first column. Cells reach past the box, so visit still has to test the
            // corner itself.
            for (int cell = NonEmpty(row + low[0]); cell <= row + high[0]; cell = NonEmpty(cell + 1))
                for (int e = first_[static_cast<size_t>(cell)], end = e + live_[static_cast<size_t>(cell)]; e < end;
                     ++e)
                    if (visit(corners_[static_cast<size_t>(e)]))
                        return true;
        }
        return false;
    }

private:
    // The first cell from cell on, in the order of the rows, that still holds a corner (or the end): the empty
    // cells passed are linked past, as cells only ever lose corners.
    int NonEmpty(int cell)
    {
        int c = cell;
        // A cell passed is linked one step further on, which shortens the chain for later
        // look-ups.
        while (next_[static_cast<size_t>(c)] != c) {
            const int after = next_[static_cast<size_t>(c)];
            next_[static_cast<size_t>(c)] = next_[static_cast<size_t>(after)];
            c = after;
        }
        return c;
    }

    // Cells grow with the coordinate, so a corner inside a box lies in a cell of the box's cell range.
    int Cell(size_t axis, float value) const
    {
        // With four cells over 0 to 8 the value 5 falls in cell 2, while 8 itself computes to 4
        // and is held at 3.
        const float cell = std::floor((value - min_[axis]) * scale_[axis]);
        return cell <= 0 ? 0 : (cell >= static_cast<float>(dims_[axis] - 1) ? dims_[axis] - 1 : static_cast<int>(cell));
    }

    const std::vector<std::array<float, 2>>& points_;
    std::array<float, 2> min_{};
    std::array<float, 2> scale_{};
    int dims_[2] = {1, 1};
    // Per cell its first place in corners_ and how many corners there are still in it; per corner its cell and
    // its place.
    std::vector<int> first_;
    std::vector<int> live_;
    std::vector<int> corners_;
    std::vector<int> cellOf_;
    std::vector<int> place_;
    // Per cell itself while it holds corners, else a later cell; the last entry, past the cells, ends the chain.
    std::vector<int> next_;
    std::vector<int> everywhere_;
};

// Polygons of a few corners are clipped by testing every corner at each step, which for them costs less than
// keeping the candidates; the ears chosen are the same.
constexpr int cSmallPolygon = 16;

// Cuts off one ear a round until three corners are left, choosing the ear with the shortest cut
// between its two neighbours. The first m places of left are the ring. There may be no more than
// cSmallPolygon points; n corners give n - 2 triangles.
void ClipSmallPolygon(const std::vector<TAffineVector>& points, const TPlaneCorners& plane, int orientation,
                      std::vector<int>& triangles)
{
    std::array<int, cSmallPolygon> left{};
    int m = static_cast<int>(points.size());
    for (int k = 0; k < m; ++k)
        left[static_cast<size_t>(k)] = k;
    auto at = [&](int position) { return left[static_cast<size_t>(position)]; };
    while (m > 3) {
        int best = -1;
        float bestDistance = 0;
        for (int i = 0; i < m; ++i) {
            const int a = at((i + m - 1) % m), b = at(i), c = at((i + 1) % m);
            if (plane.Orientation(a, b, c) != orientation)
                continue;
            const float d = VectorDistance2(points[static_cast<size_t>(a)], points[static_cast<size_t>(c)]);
            // A later corner has to be strictly nearer to win, so ties go to the lower corner
            // number, the order the candidate set for larger polygons has as well.
            if (std::isnan(d) || (best >= 0 && !(d < bestDistance)))
                continue;
            if (!(TriangleArea(points[static_cast<size_t>(a)], points[static_cast<size_t>(b)],
                               points[static_cast<size_t>(c)]) > 0))
                continue;
            bool ear = true;
            // The edges are named backwards, so a corner that turns the polygon's way about one of
            // them lies beyond it and outside the triangle. A corner exactly on an edge counts as
            // inside and blocks the ear.
            for (int j = 0; j < m && ear; ++j) {
                const int p = at(j);
                if (p != a && p != b && p != c)
                    ear = plane.Orientation(b, a, p) == orientation || plane.Orientation(a, c, p) == orientation ||
                          plane.Orientation(c, b, p) == orientation;
            }
            if (!ear)
                continue;
            best = i;
            bestDistance = d;
        }
        if (best < 0)
            throw Exception("Failed to tessellate polygon.");
        triangles.insert(triangles.end(), {at((best + m - 1) % m), at(best), at((best + 1) % m)});
        // Closing the gap keeps the corners in polygon order, on which the choice between equal
        // distances and the final triangle rest.
        for (int k = best; k + 1 < m; ++k)
            left[static_cast<size_t>(k)] = left[static_cast<size_t>(k) + 1];
        --m;
    }
    triangles.insert(triangles.end(), {at(0), at(1), at(2)});
}

} // namespace

// Appends triangles as positions in points, three numbers each; fewer than three corners append
// nothing. On failure it raises, and triangles cut before that remain in the list.
void TessellateVRMLPolygon(const std::vector<TAffineVector>& points, std::vector<int>& triangles)
{
    const int n = static_cast<int>(points.size());
    if (n < 3)
        return;
    const TPlaneCorners plane(points);
    // Sums the turns at all corners, each as twice the signed area of three successive corners: a
    // counterclockwise unit square gives 4. The sign is the turn an ear must have.
    float total = 0;
    for (int k = 0; k < n; ++k) {
        const auto& p = plane.Points[static_cast<size_t>(k)];
        const auto& q = plane.Points[static_cast<size_t>((k + 1) % n)];
        const auto& r = plane.Points[static_cast<size_t>((k + 2) % n)];
        total += (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    }
    // A total that is no number gives 0 as well. Three corners need no sense, as they are one
    // triangle in either case.
    const int orientation = total < 0 ? -1 : (total > 0 ? 1 : 0);
    // Without a sense (no area, or turns beyond the range of a single) no corner can be told to be an ear.
    if (orientation == 0 && n > 3)
        throw Exception("Failed to tessellate polygon.");
    if (n <= cSmallPolygon) {
        ClipSmallPolygon(points, plane, orientation, triangles);
        return;
    }
    std::vector<bool> clipped(static_cast<size_t>(n), false);
    TCornerGrid grid(plane.Points);

    // The corners left as a ring. A corner whose triangle with its neighbours turns the polygon's way and has an
    // area is a candidate, kept in order of that distance and then of its
    // place in the ring (which is its place in the polygon); a candidate found to hold another corner waits
    // until that corner is clipped or its own neighbours change.
    std::vector<int> previous(static_cast<size_t>(n)), next(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        previous[static_cast<size_t>(k)] = (k + n - 1) % n;
        next[static_cast<size_t>(k)] = (k + 1) % n;
    }
    // csOut is a corner whose shape makes no ear, or a clipped one; csCandidate is one held in
    // candidates; csWaiting is one of the right shape that holds the corner named in blocker.
    enum TState : uint8_t { csOut, csCandidate, csWaiting };
    std::vector<TState> state(static_cast<size_t>(n), csOut);
    std::vector<float> distance(static_cast<size_t>(n), 0);
    std::vector<int> blocker(static_cast<size_t>(n), -1);
    std::vector<std::vector<int>> waiting(static_cast<size_t>(n));
    // An entry is found again by the distance it was entered with, so that distance may change
    // only after the entry is erased.
    std::set<std::pair<float, int>> candidates;

    // The edge tests of ClipSmallPolygon turned round: inside means beyond none of the three
    // edges, so a corner on an edge is inside here too.
    auto inside = [&](int i, int p) {
        const int a = previous[static_cast<size_t>(i)], c = next[static_cast<size_t>(i)];
        return plane.Orientation(i, a, p) != orientation && plane.Orientation(a, c, p) != orientation &&
               plane.Orientation(c, i, p) != orientation;
    };
    // Judges a corner anew by its present neighbours. One that was waiting stops doing so, but its
    // number stays in the list of its old blocker, where state and blocker tell it as out of date.
    auto measure = [&](int i) {
        if (state[static_cast<size_t>(i)] == csCandidate)
            candidates.erase({distance[static_cast<size_t>(i)], i});
        state[static_cast<size_t>(i)] = csOut;
        const int a = previous[static_cast<size_t>(i)], c = next[static_cast<size_t>(i)];
        const TAffineVector& pa = points[static_cast<size_t>(a)];
        const TAffineVector& pi = points[static_cast<size_t>(i)];
        const TAffineVector& pc = points[static_cast<size_t>(c)];
        const float d = VectorDistance2(pa, pc);
        // Any distance will do: a bound on it would refuse the ears of every polygon wider than its root.
        if (plane.Orientation(a, i, c) != orientation || std::isnan(d) || !(TriangleArea(pa, pi, pc) > 0))
            return;
        distance[static_cast<size_t>(i)] = d;
        state[static_cast<size_t>(i)] = csCandidate;
        candidates.insert({d, i});
    };
    for (int i = 0; i < n; ++i)
        measure(i);

    for (int left = n; left > 3; --left) {
        int ear = -1;
        // Tries the candidates from the shortest cut on until one holds no other corner. Those
        // found blocked leave the set, which spares testing them again in later rounds while
        // nothing about them has changed.
        for (auto it = candidates.begin(); it != candidates.end();) {
            const int i = it->second;
            const int a = previous[static_cast<size_t>(i)], c = next[static_cast<size_t>(i)];
            int found = -1;
            grid.AnyNear(a, i, c, [&](int p) {
                if (clipped[static_cast<size_t>(p)] || p == a || p == i || p == c || !inside(i, p))
                    return false;
                found = p;
                return true;
            });
            if (found < 0) {
                ear = i;
                break;
            }
            it = candidates.erase(it);
            state[static_cast<size_t>(i)] = csWaiting;
            blocker[static_cast<size_t>(i)] = found;
            waiting[static_cast<size_t>(found)].push_back(i);
        }
        if (ear < 0)
            throw Exception("Failed to tessellate polygon.");
        const int a = previous[static_cast<size_t>(ear)], c = next[static_cast<size_t>(ear)];
        triangles.insert(triangles.end(), {a, ear, c});
        candidates.erase({distance[static_cast<size_t>(ear)], ear});
        state[static_cast<size_t>(ear)] = csOut;
        clipped[static_cast<size_t>(ear)] = true;
        grid.Remove(ear);
        next[static_cast<size_t>(a)] = c;
        previous[static_cast<size_t>(c)] = a;
        // A listed corner comes back only if it still waits for this very blocker; it may have
        // been measured again since, or be listed twice. Its old distance still holds, as its
        // neighbours have not changed while it waited.
        std::vector<int> freed = std::move(waiting[static_cast<size_t>(ear)]);
        waiting[static_cast<size_t>(ear)].clear();
        for (const int w : freed)
            if (state[static_cast<size_t>(w)] == csWaiting && blocker[static_cast<size_t>(w)] == ear &&
                !clipped[static_cast<size_t>(w)]) {
                state[static_cast<size_t>(w)] = csCandidate;
                candidates.insert({distance[static_cast<size_t>(w)], w});
            }
        // Clipping changes the neighbours of these two corners alone. They are measured after the
        // waiting ones are released, so a neighbour just released is judged by its new triangle.
        measure(a);
        measure(c);
    }
    // The last three in their order in the polygon.
    int first = 0;
    // The lowest corner left comes first and the links run upwards from it, which gives the
    // triangle ClipSmallPolygon ends with.
    while (clipped[static_cast<size_t>(first)])
        ++first;
    triangles.insert(triangles.end(), {first, next[static_cast<size_t>(first)],
                                       next[static_cast<size_t>(next[static_cast<size_t>(first)])]});
}

// Reads from the present position to the end of the stream. Parsing stands outside the try block,
// as no material has been touched by then.
void TGLVRMLVectorFile::LoadFromStream(TStream* aStream)
{
    const int64_t size = aStream->Size() - aStream->Position();
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (!text.empty())
        aStream->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    TVRMLParser parser;
    parser.Parse(text);
    TVRMLReader reader(Owner());
    try {
        reader.Walk(parser.RootNode());
        // Walk rebuilds a mesh when the next one opens, so the last is still to do. Without a
        // coordinate node there is none, and the nil is ignored.
        reader.RebuildMesh(reader.CurrentMesh());
    } catch (...) {
        reader.UndoMaterials();
        throw;
    }
}

} // namespace vx
