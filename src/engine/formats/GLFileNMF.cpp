/*
 * Converts between NMF triangle records and mesh objects. On load, TFileNMF parses the whole
 * stream into Triangles, then the vector file copies them corner by corner into one new mesh. On
 * save, the triangles extracted from the owner's meshes fill the same records before they are
 * written. Reading and writing repeat the same field order, so a change to one must be matched in
 * the other.
 */
#include "engine/formats/GLFileNMF.h"

#include "engine/formats/VectorFileReading.h"

#include <memory>

namespace vx {

namespace {

const char* const cFormat = "NMF";
// Three corners, each with a position of 12 bytes, a normal of 12 and texture coordinates of 8: 3
// * 32 = 96.
constexpr int64_t cTriangleSize = 96;
constexpr int64_t cHeaderSize = 8;

} // namespace

void TFileNMF::LoadFromStream(TStream& aStream)
{
    Triangles.clear();
    TLittleEndianReader reader(aStream);
    if (reader.Chars(4) != "NMF ")
        return;
    reader.Int32();
    for (;;) {
        if (reader.BytesLeft() == 0)
            return;
        const std::string name = reader.Chars(4);
        reader.Int32();
        if (name == "TRIS")
            break;
    }
    const int32_t count = reader.Int32();
    if (count < 0)
        return;
    // Must come before the resize, so that a count the file cannot hold is refused without
    // allocating for it: 10 triangles need 960 bytes.
    CheckRecordCount(cFormat, "triangles", count, cTriangleSize, reader.BytesLeft());
    Triangles.resize(static_cast<size_t>(count));
    for (TNMFTriangle& t : Triangles) {
        for (TAffineVector& v : t.Vertices)
            v = reader.AffineVector();
        for (TAffineVector& n : t.Normals)
            n = reader.AffineVector();
        for (TTexPoint& c : t.TexCoords) {
            c.S = reader.Single();
            c.T = reader.Single();
        }
    }
}

void TFileNMF::SaveToStream(TStream& aStream) const
{
    const auto count = static_cast<int32_t>(Triangles.size());
    TLittleEndianWriter writer(aStream);
    writer.Write("NMF ", 4);
    // Two triangles give 2 * 96 + 16 = 208 here and 200 for the chunk below. The loader reads both
    // numbers without using them.
    writer.Int32(static_cast<int32_t>(cTriangleSize * count + 2 * cHeaderSize));
    writer.Write("TRIS", 4);
    writer.Int32(static_cast<int32_t>(cTriangleSize * count + cHeaderSize));
    writer.Int32(count);
    for (const TNMFTriangle& t : Triangles) {
        for (const TAffineVector& v : t.Vertices)
            writer.AffineVector(v);
        for (const TAffineVector& n : t.Normals)
            writer.AffineVector(n);
        for (const TTexPoint& c : t.TexCoords) {
            writer.Single(c.S);
            writer.Single(c.T);
        }
    }
    writer.Flush();
}

void TGLNMFVectorFile::LoadFromStream(TStream* aStream)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    mesh->SetMode(momTriangles);
    TFileNMF nmf;
    nmf.LoadFromStream(*aStream);
    const int corners = static_cast<int>(nmf.Triangles.size() * 3);
    mesh->Vertices()->SetCapacity(corners);
    mesh->Normals()->SetCapacity(corners);
    mesh->TexCoords()->SetCapacity(corners);
    for (const TNMFTriangle& t : nmf.Triangles) {
        for (int k = 0; k < 3; ++k) {
            mesh->Vertices()->Add(t.Vertices[static_cast<size_t>(k)]);
            mesh->Normals()->Add(t.Normals[static_cast<size_t>(k)]);
            mesh->TexCoords()->Add(t.TexCoords[static_cast<size_t>(k)]);
        }
    }
}

void TGLNMFVectorFile::SaveToStream(TStream* aStream)
{
    TAffineVectorList texCoords, normals;
    const std::unique_ptr<TAffineVectorList> vertices(Owner()->MeshObjects()->ExtractTriangles(&texCoords, &normals));
    TFileNMF nmf;
    // The division drops corners that do not fill a triangle.
    nmf.Triangles.resize(static_cast<size_t>(vertices->Count() / 3));
    // A list shorter than the corners (a mesh object without normals) gives zeros.
    auto at = [](const TAffineVectorList& list, int i) { return i < list.Count() ? list[i] : TAffineVector{}; };
    for (size_t i = 0; i < nmf.Triangles.size(); ++i) {
        TNMFTriangle& t = nmf.Triangles[i];
        for (int k = 0; k < 3; ++k) {
            // The extracted lists are flat, three entries per triangle: corner 1 of triangle 2 is
            // entry 7.
            const int corner = static_cast<int>(3 * i) + k;
            t.Vertices[static_cast<size_t>(k)] = (*vertices)[corner];
            t.Normals[static_cast<size_t>(k)] = at(normals, corner);
            const TAffineVector c = at(texCoords, corner);
            // Texture coordinates are extracted as three-component vectors; the record keeps the
            // first two components.
            t.TexCoords[static_cast<size_t>(k)] = {c[0], c[1]};
        }
    }
    nmf.SaveToStream(*aStream);
}

} // namespace vx
