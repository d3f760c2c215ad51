#include "engine/formats/GLFileVRML.h"

#include "engine/base/MeshUtils.h"
#include "engine/base/VectorGeometry.h"
#include "engine/formats/VRMLParser.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace vx {

namespace {

const char* const cFormat = "VRML";
constexpr TMatrix cIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

int Orientation(const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    const float d = MatrixDeterminant(TAffineMatrix{a, b, c});
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// The corner positions of polygons in one index array, and the triangles they were cut into.
struct TPolygons {
    std::vector<int> CornerCounts;
    // Per polygon, the offset of its first triangle in Triangles (three positions each).
    std::vector<size_t> FirstTriangle;
    std::vector<int> Triangles;
};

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
    TMatrix matrix_ = cIdentityMatrix;
    TGLLibMaterial* material_ = nullptr;
    float creaseAngle_ = 0.5f;
    TMeshObject* mesh_ = nullptr;
    int untitledCounter_ = 0;
    struct TChangedMaterial {
        TGLLibMaterial* Material;
        std::unique_ptr<TGLFaceProperties> Front;
        TBlendingMode Blending;
    };
    std::vector<TGLLibMaterial*> added_;
    std::vector<TChangedMaterial> changed_;
};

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
            if (TGLMaterialLibrary* library = owner_->MaterialLibrary())
                if (TGLLibMaterial* used = library->Materials()->GetLibMaterialByName(use->Value))
                    material_ = used;
        }
    }
    const std::string& type = node->Name();
    auto* values = node->Count() > 0 ? dynamic_cast<TVRMLSingleArray*>(node->Nodes(0)) : nullptr;
    if (type == "Coordinate3") {
        if (node->Count() > 0) {
            RebuildMesh(mesh_);
            mesh_ = TMeshObject::CreateOwned(owner_->MeshObjects());
            if (values != nullptr) {
                TAffineVectorList* vertices = mesh_->Vertices();
                const TSingleList* v = values->Values();
                vertices->SetCapacity(v->Count() / 3);
                for (int k = 0; k + 2 < v->Count(); k += 3)
                    vertices->Add(v->Items(k), v->Items(k + 1), v->Items(k + 2));
                vertices->TransformAsPoints(matrix_);
            }
        }
    } else if (type == "Normal") {
        if (node->Count() > 0 && mesh_ != nullptr && values != nullptr) {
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
        for (int i = 0; i < node->Count(); ++i)
            Walk(node->Nodes(i));
    }
    matrix_ = savedMatrix;
    material_ = savedMaterial;
}

void TVRMLReader::ApplyTransform(const TVRMLTransform* transform)
{
    const TVector& r = transform->Rotation;
    TMatrix m = cIdentityMatrix;
    if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0)
        m = MatrixMultiply(CreateRotationMatrix(TAffineVector{r[0], r[1], r[2]}, r[3]),
                           CreateRotationMatrixZ(std::numbers::pi_v<float> / 2));
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 4; ++k)
            m[row][k] *= transform->ScaleFactor[row];
    m[3] = {transform->Center[0], transform->Center[1], transform->Center[2], 1};
    matrix_ = MatrixMultiply(m, matrix_);
}

TGLLibMaterial* TVRMLReader::MaterialFrom(TVRMLMaterial* node)
{
    TGLMaterialLibrary* library = owner_->MaterialLibrary();
    if (library == nullptr)
        return nullptr;
    TGLLibMaterials* materials = library->Materials();
    std::string name = node->DefName();
    if (name.empty()) {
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
        auto front = std::make_unique<TGLFaceProperties>(nullptr);
        front->Assign(result->Material()->FrontProperties());
        changed_.push_back({result, std::move(front), result->Material()->BlendingMode()});
    }
    TGLFaceProperties* front = result->Material()->FrontProperties();
    if (material_ != nullptr)
        front->Assign(material_->Material()->FrontProperties());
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
    if (front->Shininess() == 0)
        front->SetShininess(16);
    if (node->HasShininess) {
        // Shininess runs from 0 to 1 in the file and from 0 to 128 in the material; values outside are held at
        // the ends.
        const float s = std::floor(node->Shininess * 128);
        front->SetShininess(s >= 128 ? 128 : (s > 0 ? static_cast<int>(s) : 0));
    }
    if (node->HasTransparency) {
        const float alpha = 1 - node->Transparency;
        for (TGLColor* colour : {front->Diffuse(), front->Ambient(), front->Specular(), front->Emission()})
            colour->SetAlpha(alpha);
        result->Material()->SetBlendingMode(bmTransparency);
    }
    return result;
}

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
        if (coordinates == nullptr)
            for (int j = 0; j < n; ++j)
                CheckIndex(cFormat, "CoordIndexArray index", polygon[static_cast<size_t>(j)], vertexCount, "value",
                           firstValue + j);
        if (coordinates != nullptr && polygonNumber < coordinates->CornerCounts.size() &&
            coordinates->CornerCounts[polygonNumber] == n) {
            // The same corners as the coordinate polygon: its triangles by position keep the lists in step.
            const size_t first = coordinates->FirstTriangle[polygonNumber];
            const size_t end = polygonNumber + 1 < coordinates->FirstTriangle.size()
                                   ? coordinates->FirstTriangle[polygonNumber + 1]
                                   : coordinates->Triangles.size();
            triangles.assign(coordinates->Triangles.begin() + static_cast<std::ptrdiff_t>(first),
                             coordinates->Triangles.begin() + static_cast<std::ptrdiff_t>(end));
        } else if (n > 4) {
            points.clear();
            const std::string item = array->Name() + " index";
            for (int j = 0; j < n; ++j) {
                const int index = polygon[static_cast<size_t>(j)];
                CheckIndex(cFormat, item.c_str(), index, vertexCount, "value", firstValue + j);
                points.push_back(mesh_->Vertices()->Items(index));
            }
            TessellateVRMLPolygon(points, triangles);
        } else if (n >= 3) {
            triangles.insert(triangles.end(), {0, 1, 2});
            if (n == 4)
                triangles.insert(triangles.end(), {0, 2, 3});
        }
        if (polygons != nullptr) {
            polygons->CornerCounts.push_back(n);
            polygons->FirstTriangle.push_back(polygons->Triangles.size());
            polygons->Triangles.insert(polygons->Triangles.end(), triangles.begin(), triangles.end());
        }
        GrowFor(target, static_cast<int>(triangles.size()));
        for (const int position : triangles)
            target->Add(polygon[static_cast<size_t>(position)]);
        polygon.clear();
        ++polygonNumber;
    }
}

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
    const TIntegerList* result = indices->Count() > 0 ? indices : vertexIndices;
    const int corners = vertexIndices->Count() - vertexIndices->Count() % 3;
    if (result->Count() < corners)
        RaiseInvalidFile(cFormat, std::string(array) + " holds " + std::to_string(result->Count()) + " indices for " +
                                      std::to_string(corners) + " corners");
    const std::string item = std::string(array) + " index";
    for (int k = 0; k < corners; ++k)
        CheckIndex(cFormat, item.c_str(), result->Items(k), count, "corner", k);
    return result;
}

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
    const bool hasNormals = mesh->Normals()->Count() > 0;
    const bool hasTexture = mesh->TexCoords()->Count() > 0;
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
            faceNormals[static_cast<size_t>(t)] = VectorNormalize(
                VectorCrossProduct(VectorNormalize(VectorSubtract(p1, p0)), VectorNormalize(VectorSubtract(p2, p0))));
        }
        firstAround.assign(static_cast<size_t>(meshVertices->Count()) + 1, 0);
        for (int k = 0; k < corners; ++k)
            ++firstAround[static_cast<size_t>(vertexIndices->Items(k)) + 1];
        for (size_t v = 1; v < firstAround.size(); ++v)
            firstAround[v] += firstAround[v - 1];
        around.resize(static_cast<size_t>(corners));
        std::vector<int> fill(firstAround.begin(), firstAround.end() - 1);
        for (int k = 0; k < corners; ++k)
            around[static_cast<size_t>(fill[static_cast<size_t>(vertexIndices->Items(k))]++)] = k / 3;
    }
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

    std::unique_ptr<TIntegerList> indices(
        BuildMergedVertexIndices(&newVertices, &newNormals, hasTexture ? &newTexCoords : nullptr));
    if (hasTexture)
        RemoveUnreferencedVectors(&newTexCoords, indices.get());
    RemoveUnreferencedVectors(&newNormals, indices.get());
    RemoveUnreferencedVectorsAndRemap(&newVertices, indices.get());
    const int offset = vertices.Count();
    for (int k = 0; k < indices->Count(); ++k)
        (*indices)[k] += offset;

    TFGVertexIndexList* fresh = TFGVertexIndexList::CreateOwned(groups);
    fresh->SetMode(group->Mode());
    fresh->SetMaterialName(group->MaterialName());
    fresh->SetVertexIndices(indices.get());
    groups->Move(groups->Count() - 1, groupIndex);
    delete group;
    GrowFor(&vertices, newVertices.Count());
    vertices.Add(&newVertices);
    GrowFor(&normals, newNormals.Count());
    normals.Add(&newNormals);
    GrowFor(&texCoords, newTexCoords.Count());
    texCoords.Add(&newTexCoords);
}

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

void TessellateVRMLPolygon(const std::vector<TAffineVector>& points, std::vector<int>& triangles)
{
    const int n = static_cast<int>(points.size());
    if (n < 3)
        return;
    float total = 0;
    for (int k = 0; k < n; ++k)
        total +=
            MatrixDeterminant(TAffineMatrix{points[static_cast<size_t>(k)], points[static_cast<size_t>((k + 1) % n)],
                                            points[static_cast<size_t>((k + 2) % n)]});
    const int orientation = total < 0 ? -1 : (total > 0 ? 1 : 0);
    // The corners left, and for each the state of its triangle with its two neighbours: whether it turns the
    // polygon's way, how many other corners lie inside it, and the squared distance of the neighbours. Clipping
    // a corner changes the triangles of its two neighbours only, and takes one corner out of the others', so the
    // state is kept up to date instead of testing every triangle against every corner at each step.
    std::vector<int> left(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        left[static_cast<size_t>(k)] = k;
    auto at = [&](int position) -> const TAffineVector& {
        return points[static_cast<size_t>(left[static_cast<size_t>(position)])];
    };
    struct TCorner {
        bool Turns = false;
        int Inside = 0;
        float Distance = 0;
    };
    std::vector<TCorner> corners(static_cast<size_t>(n));
    auto inside = [&](int previous, int i, int next, const TAffineVector& p) {
        const TAffineVector& a = at(previous);
        const TAffineVector& b = at(i);
        const TAffineVector& c = at(next);
        return Orientation(b, a, p) != orientation && Orientation(a, c, p) != orientation &&
               Orientation(c, b, p) != orientation;
    };
    auto measure = [&](int i) {
        const int m = static_cast<int>(left.size());
        const int previous = (i + m - 1) % m;
        const int next = (i + 1) % m;
        TCorner& corner = corners[static_cast<size_t>(i)];
        corner.Turns = Orientation(at(previous), at(i), at(next)) == orientation;
        corner.Inside = 0;
        corner.Distance = VectorDistance2(at(previous), at(next));
        if (corner.Turns)
            for (int j = 0; j < m; ++j)
                if (j != previous && j != i && j != next && inside(previous, i, next, at(j)))
                    ++corner.Inside;
    };
    for (int i = 0; i < n; ++i)
        measure(i);
    while (left.size() > 3) {
        const int m = static_cast<int>(left.size());
        // The ear whose neighbours lie closest, the first of equals.
        int best = -1;
        float bound = 1e8f;
        for (int i = 0; i < m; ++i) {
            const TCorner& corner = corners[static_cast<size_t>(i)];
            if (!corner.Turns || corner.Inside > 0 || !(corner.Distance < bound))
                continue;
            if (!(TriangleArea(at((i + m - 1) % m), at(i), at((i + 1) % m)) > 0))
                continue;
            bound = corner.Distance;
            best = i;
        }
        if (best < 0)
            throw Exception("Failed to tessellate polygon.");
        const TAffineVector clipped = at(best);
        triangles.insert(triangles.end(), {left[static_cast<size_t>((best + m - 1) % m)],
                                           left[static_cast<size_t>(best)], left[static_cast<size_t>((best + 1) % m)]});
        left.erase(left.begin() + best);
        corners.erase(corners.begin() + best);
        const int k = m - 1;
        const int before = (best + k - 1) % k;
        const int after = best % k;
        for (int j = 0; j < k; ++j) {
            TCorner& corner = corners[static_cast<size_t>(j)];
            if (j != before && j != after && corner.Turns && corner.Inside > 0 &&
                inside((j + k - 1) % k, j, (j + 1) % k, clipped))
                --corner.Inside;
        }
        measure(before);
        measure(after);
    }
    triangles.insert(triangles.end(), left.begin(), left.end());
}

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
        reader.RebuildMesh(reader.CurrentMesh());
    } catch (...) {
        reader.UndoMaterials();
        throw;
    }
}

} // namespace vx
