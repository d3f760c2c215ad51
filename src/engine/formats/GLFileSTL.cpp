#include "engine/formats/GLFileSTL.h"

#include "engine/base/VectorGeometry.h"
#include "engine/formats/VectorFileReading.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vx {

namespace {

constexpr int cHeaderSize = 80;
constexpr int cRecordSize = 50;
const char* const cFormat = "STL";
const char cExportHeader[] = "GLStage STL export";

// Whether CalcPlaneNormal(a, b, c) · n > 0. Normalising only scales the cross product of the edges by a positive
// factor, so where that product and n are of ordinary size and their dot product is well clear of zero, its sign
// is the answer; near zero, or at the edges of the float range, the normal itself decides.
bool AgreesWith(const TAffineVector& a, const TAffineVector& b, const TAffineVector& c, const TAffineVector& n)
{
    const float e1x = b[0] - a[0], e1y = b[1] - a[1], e1z = b[2] - a[2];
    const float e2x = c[0] - a[0], e2y = c[1] - a[1], e2z = c[2] - a[2];
    const float ux = e1y * e2z - e1z * e2y, uy = e1z * e2x - e1x * e2z, uz = e1x * e2y - e1y * e2x;
    const float lengthSquared = ux * ux + uy * uy + uz * uz;
    const float d = ux * n[0] + uy * n[1] + uz * n[2];
    const float scale =
        (std::fabs(ux) + std::fabs(uy) + std::fabs(uz)) * (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]));
    if (lengthSquared >= 1e-30f && lengthSquared <= 1e30f && scale <= 1e30f && std::fabs(d) > 1e-4f * scale)
        return d > 0;
    return VectorDotProduct(CalcPlaneNormal(a, b, c), n) > 0;
}

// A triangle in the winding its file normal asks for: as given when the corners' own normal agrees, else reversed.
void AddTriangle(TMeshObject* mesh, const TAffineVector& normal, const TAffineVector& a, const TAffineVector& b,
                 const TAffineVector& c)
{
    GrowFor(mesh->Vertices(), 3);
    GrowFor(mesh->Normals(), 3);
    if (AgreesWith(a, b, c, normal))
        mesh->Vertices()->Add(a, b, c);
    else
        mesh->Vertices()->Add(c, b, a);
    mesh->Normals()->Add(normal, normal, normal);
}

void ReadBinary(TMeshObject* mesh, TStream& stream)
{
    TLittleEndianReader reader(stream);
    reader.Skip(cHeaderSize);
    const int32_t count = reader.Int32();
    if (count <= 0)
        return;
    // A count beyond the bytes ends in the read error its first missing record would give, before anything is
    // allocated; the lists are then sized once and filled in place.
    if (count > reader.BytesLeft() / cRecordSize || count > INT32_MAX / 3)
        throw EReadError();
    TAffineVectorList* vertices = mesh->Vertices();
    TAffineVectorList* normals = mesh->Normals();
    const int first = vertices->Count();
    vertices->AddNulls(3 * count);
    normals->AddNulls(3 * count);
    TAffineVector* v = vertices->List() + first;
    TAffineVector* n = normals->List() + first;
    for (int32_t i = 0; i < count; ++i, v += 3, n += 3) {
        const uint8_t* record = reader.Take(cRecordSize);
        const TAffineVector normal = AffineVectorAt(record);
        const TAffineVector a = AffineVectorAt(record + 12), b = AffineVectorAt(record + 24),
                            c = AffineVectorAt(record + 36);
        const bool agrees = AgreesWith(a, b, c, normal);
        v[0] = agrees ? a : c;
        v[1] = b;
        v[2] = agrees ? c : a;
        n[0] = n[1] = n[2] = normal;
    }
}

class TAsciiReader {
public:
    TAsciiReader(TMeshObject* mesh, TStream& stream) : mesh_(mesh), lines_(stream) {}

    void Read()
    {
        if (lines_.Count() == 0 || !StartsWithUpper(TrimView(lines_.Line(0)), "SOLID"))
            return;
        // Corners of a facet without an outer loop are those of the facet before, as the reader always had them.
        TAffineVector a{}, b{}, c{};
        int i = 1;
        while (i < lines_.Count()) {
            if (Begins(i, "FACET NORMAL ")) {
                SplitItems(TrimView(lines_.Line(i)), items_);
                if (items_.size() != 5)
                    throw EInvalidVectorFile("Invalid Normal");
                const TAffineVector normal{ItemToFloat(items_[2]), ItemToFloat(items_[3]), ItemToFloat(items_[4])};
                int endLoop = i + 2;
                if (Begins(i + 1, "OUTER LOOP")) {
                    a = Vertex(i + 2);
                    b = Vertex(i + 3);
                    c = Vertex(i + 4);
                    endLoop = i + 5;
                }
                if (!Begins(endLoop, "ENDLOOP"))
                    throw EInvalidVectorFile("End of Loop Not Found");
                AddTriangle(mesh_, normal, a, b, c);
                i = endLoop;
            }
            if (!Begins(i + 1, "ENDFACET"))
                throw EInvalidVectorFile("End of Facet Not found");
            i += 2;
            if (Begins(i, "ENDSOLID")) {
                // Files written per part hold one solid after another: their facets join the same mesh.
                i = NextSolid(i + 1);
                if (i < 0)
                    break;
            }
        }
    }

private:
    // The line after the SOLID line that follows only blank lines from index on; -1 when another line or the end
    // of the text comes first.
    int NextSolid(int index) const
    {
        while (index < lines_.Count() && TrimView(lines_.Line(index)).empty())
            ++index;
        if (index < lines_.Count() && StartsWithUpper(TrimView(lines_.Line(index)), "SOLID"))
            return index + 1;
        return -1;
    }

    // Whether line index, trimmed and upper-cased, begins with text; a missing line raises.
    bool Begins(int index, std::string_view text)
    {
        if (index >= lines_.Count())
            RaiseInvalidFile(cFormat, "unexpected end of text (line " + std::to_string(index + 1) + ")");
        return StartsWithUpper(TrimView(lines_.Line(index)), text);
    }

    TAffineVector Vertex(int index)
    {
        Begins(index, "");
        const std::string_view line = TrimView(lines_.Line(index));
        // The usual line, "vertex" and three numbers, read item by item without gathering them.
        size_t pos = 0;
        if (NextItem(line, pos).size() == 6 && StartsWithUpper(line, "VERTEX")) {
            TAffineVector v;
            bool three = true;
            for (int k = 0; k < 3 && three; ++k) {
                const std::string_view item = NextItem(line, pos);
                three = !item.empty();
                v[k] = three ? ItemToFloat(item) : 0;
            }
            if (three && NextItem(line, pos).empty())
                return v;
        }
        SplitItems(line, items_);
        if (items_.size() != 4 || !StartsWithUpper(items_[0], "VERTEX") || items_[0].size() != 6)
            throw EInvalidVectorFile("Invalid Vertex");
        return {ItemToFloat(items_[1]), ItemToFloat(items_[2]), ItemToFloat(items_[3])};
    }

    TMeshObject* mesh_;
    TTextLines lines_;
    std::vector<std::string_view> items_;
};

} // namespace

void TGLSTLVectorFile::LoadFromStream(TStream* aStream)
{
    std::unique_ptr<TMeshObject> mesh(TMeshObject::CreateOwned(Owner()->MeshObjects()));
    mesh->SetMode(momTriangles);
    const int64_t start = aStream->Position();
    uint8_t head[cHeaderSize + 4];
    aStream->ReadBuffer(head, sizeof head);
    aStream->Seek(start, soBeginning);
    const bool binary = std::none_of(head, head + cHeaderSize, [](uint8_t byte) { return byte < 32 && byte != 0; });
    if (binary)
        ReadBinary(mesh.get(), *aStream);
    else
        TAsciiReader(mesh.get(), *aStream).Read();
    // Read whole: the mesh objects keep it. On an error the pointer frees it, which takes it out of the list.
    mesh.release();
}

void TGLSTLVectorFile::SaveToStream(TStream* aStream)
{
    const std::unique_ptr<TAffineVectorList> triangles(Owner()->MeshObjects()->ExtractTriangles());
    TLittleEndianWriter writer(*aStream);
    uint8_t header[cHeaderSize] = {};
    std::memcpy(header, cExportHeader, sizeof cExportHeader - 1);
    writer.Write(header, sizeof header);
    const int count = triangles->Count() / 3;
    writer.Int32(count);
    const TAffineVector* corners = triangles->List();
    for (int i = 0; i < count; ++i) {
        const TAffineVector& a = corners[3 * i];
        const TAffineVector& b = corners[3 * i + 1];
        const TAffineVector& c = corners[3 * i + 2];
        writer.AffineVector(CalcPlaneNormal(a, b, c));
        writer.AffineVector(a);
        writer.AffineVector(b);
        writer.AffineVector(c);
        writer.UInt16(0);
    }
    writer.Flush();
}

} // namespace vx
