/*
 * Converts between a sectioned little-endian binary file and the owner's meshes, materials and
 * lightmaps. Reading parses and checks the stream into plain records first, then adds library
 * materials, applies the material records by tag, and builds one mesh whose face groups index a
 * flat list of triangle corners. Writing runs the other way: it numbers the names the face groups
 * use, checks that everything fits the format, and only then writes the sections. Both directions
 * apply the same axis mirroring, corner swap and texture-coordinate flips, so a change to one must
 * be matched in the other. Lightmap numbers continue after the texture entries in both.
 */
#include "engine/formats/GLFileLMTS.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "LMTS";
// The fixed fields up to the corner size: 4 + 4 + 4 + 2 + 2 + 4 + 2 + 2 bytes. A file may announce
// a longer header, never a shorter one.
constexpr int64_t cHeaderSize = 24;
// Colours fill bytes 4 to 131, the seven ordinals 132 to 138, and the tag 140 to 143.
constexpr int64_t cMaterialSize = 144;
// A name field of 256 bytes followed by a 16-bit kind.
constexpr int64_t cEntrySize = 258;
constexpr int64_t cNameSize = 256;
// The smallest subset and corner sizes accepted. A file may use larger ones, and the reader then
// steps by the file's size and ignores the added bytes.
constexpr int64_t cSubsetSize = 12;
constexpr int64_t cCornerSize = 28;
// Marks a subset without a texture or without a lightmap, so it can't serve as an entry number.
constexpr uint16_t cNone = 0xFFFF;

// The ordinals stay raw bytes here; they are turned into enumeration values only after their
// ranges have been checked.
struct TMaterialRecord {
    uint8_t FrontShininess = 0;
    uint8_t BackShininess = 0;
    // Front ambient, diffuse, emission, specular, then the same for the back.
    std::array<TColorVector, 8> Colors{};
    uint8_t ImageAlpha = 0;
    uint8_t MagFilter = 0;
    uint8_t MinFilter = 0;
    uint8_t TextureMode = 0;
    uint8_t TextureWrap = 0;
    uint8_t BlendingMode = 0;
    uint8_t FaceCulling = 0;
    // Links the record to a library material, which is found by equal tag and not by name or
    // position.
    int32_t Tag = 0;
};

struct TEntry {
    std::string Name;
    bool Lightmap = false;
};

// A run of consecutive triangles drawn with one texture and one lightmap. The lightmap number
// counts on from the texture entries, so it has to be reduced by their number before it can index
// the lightmaps.
struct TSubset {
    int32_t FirstTriangle = 0;
    int32_t TriangleCount = 0;
    uint16_t Texture = cNone;
    uint16_t Lightmap = cNone;
};

// Corners are stored whole, with no sharing between triangles, and the values are kept as the file
// has them until the mesh is filled.
struct TCorner {
    TAffineVector Position;
    float S, T, LightmapS, LightmapT;
};

// A whole file, read and checked.
struct TLMTSFile {
    std::vector<TMaterialRecord> Materials;
    std::vector<TEntry> Entries;
    std::vector<TSubset> Subsets;
    // Three a triangle, in the file's order.
    std::vector<TCorner> Corners;
};

[[noreturn]] void RaiseFileError(const char* message)
{
    throw EInvalidVectorFile(message);
}

// The ordinal of a record's field within its enumeration's count.
void CheckOrdinal(const char* item, uint8_t value, int count, size_t record)
{
    CheckRange(cFormat, item, value, 0, count - 1, "material record", static_cast<int64_t>(record) + 1);
}

// Decodes one record of cMaterialSize bytes. Component k of colour c lies at 4 + 16c + 4k, so the
// back diffuse colour, c = 5, starts at byte 84. The record number serves only the error messages,
// which count from 1.
TMaterialRecord MaterialRecordAt(const uint8_t* p, size_t record)
{
    TMaterialRecord m;
    m.FrontShininess = p[0];
    m.BackShininess = p[1];
    for (size_t c = 0; c < m.Colors.size(); ++c)
        for (size_t k = 0; k < 4; ++k)
            m.Colors[c][k] = SingleAt(p + 4 + 16 * c + 4 * k);
    m.ImageAlpha = p[132];
    m.MagFilter = p[133];
    m.MinFilter = p[134];
    m.TextureMode = p[135];
    m.TextureWrap = p[136];
    m.BlendingMode = p[137];
    m.FaceCulling = p[138];
    m.Tag = static_cast<int32_t>(UInt32At(p + 140));
    // The ordinals become enumeration values: each must name one.
    CheckOrdinal("texture image alpha", m.ImageAlpha, tiaBottomRightPointColorTransparent + 1, record);
    CheckOrdinal("magnification filter", m.MagFilter, maLinear + 1, record);
    CheckOrdinal("minification filter", m.MinFilter, miLinearMipmapLinear + 1, record);
    CheckOrdinal("texture mode", m.TextureMode, tmReplace + 1, record);
    CheckOrdinal("texture wrap", m.TextureWrap, twHorizontal + 1, record);
    CheckOrdinal("blending mode", m.BlendingMode, bmModulate + 1, record);
    CheckOrdinal("face culling", m.FaceCulling, fcNoCull + 1, record);
    return m;
}

// Reads the sections in their fixed order and touches nothing but the stream, so an exception at
// any point leaves the owner unchanged. Each count is checked against the bytes left before a
// vector is sized from it.
TLMTSFile ReadFile(TStream& stream)
{
    TLittleEndianReader reader(stream);
    const std::string id = reader.Chars(4);
    const int32_t version = reader.Int32();
    const int32_t headerSize = reader.Int32();
    const uint16_t entryCount = reader.UInt16();
    const uint16_t subsetCount = reader.UInt16();
    const int32_t triangleCount = reader.Int32();
    const uint16_t subsetSize = reader.UInt16();
    const uint16_t cornerSize = reader.UInt16();
    if (id != "LMTS" || version != 4 || headerSize < cHeaderSize || subsetSize < cSubsetSize ||
        cornerSize < cCornerSize)
        RaiseFileError("Error in header");

    TLMTSFile file;
    // Material records live in the part of the header beyond the fixed fields. With two records
    // the header size is 24 + 8 + 288 = 320, and extra is 296.
    const int64_t extra = int64_t{headerSize} - cHeaderSize;
    // A tag and a count take eight bytes; a shorter extension can't hold them and is skipped
    // unread.
    if (extra > 7) {
        if (reader.Chars(4) == "MATI") {
            const int32_t count = reader.Int32();
            // The records lie in the header's extra bytes, which must themselves lie in the file.
            CheckRecordCount(cFormat, "material records", count, cMaterialSize,
                             std::min<int64_t>(extra - 8, reader.BytesLeft()));
            file.Materials.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                file.Materials.push_back(MaterialRecordAt(reader.Take(cMaterialSize), file.Materials.size()));
            // Header bytes after the last record are passed over, so that the next read falls on
            // the TEXT tag.
            reader.Skip(extra - 8 - cMaterialSize * count);
        } else {
            // Four of the extra bytes were already consumed by the tag comparison.
            reader.Skip(extra - 4);
        }
    } else {
        reader.Skip(extra);
    }

    if (reader.Chars(4) != "TEXT")
        RaiseFileError("Texture data not found");
    CheckRecordCount(cFormat, "texture entries", entryCount, cEntrySize, reader.BytesLeft());
    file.Entries.resize(entryCount);
    for (TEntry& entry : file.Entries) {
        const auto* name = reinterpret_cast<const char*>(reader.Take(cNameSize));
        // A name that fills all 256 bytes has no terminating zero, so the length is bounded by the
        // field.
        entry.Name.assign(name, strnlen(name, cNameSize));
        // Only the low byte decides the kind: 0x0100 is still a texture, 0x0001 a lightmap.
        entry.Lightmap = (reader.UInt16() & 0xFF) != 0;
    }

    if (reader.Chars(4) != "SUBS")
        RaiseFileError("Subset data not found");
    CheckRecordCount(cFormat, "subsets", subsetCount, subsetSize, reader.BytesLeft());
    file.Subsets.resize(subsetCount);
    // Each subset is a face group of its own: together they may hold no more than the file's triangles, so that
    // the groups stay within the size of the file.
    int64_t subsetTriangles = 0;
    for (size_t i = 0; i < file.Subsets.size(); ++i) {
        const uint8_t* p = reader.Take(subsetSize);
        TSubset& s = file.Subsets[i];
        s.FirstTriangle = static_cast<int32_t>(UInt32At(p));
        s.TriangleCount = static_cast<int32_t>(UInt32At(p + 4));
        s.Texture = static_cast<uint16_t>(p[8] | p[9] << 8);
        s.Lightmap = static_cast<uint16_t>(p[10] | p[11] << 8);
        // The sum is taken in 64 bits, since two large 32-bit values could wrap to a negative
        // number and pass the test. With 10 triangles in the file, 8 + 2 is accepted and 8 + 3
        // raises.
        if (s.FirstTriangle < 0 || s.TriangleCount < 0 ||
            int64_t{s.FirstTriangle} + s.TriangleCount > int64_t{triangleCount})
            RaiseInvalidFile(cFormat, "subset triangles " + std::to_string(s.FirstTriangle) + " + " +
                                          std::to_string(s.TriangleCount) + " out of range (subset " +
                                          std::to_string(i + 1) + ")");
        subsetTriangles += s.TriangleCount;
    }
    if (subsetTriangles > std::max<int64_t>(triangleCount, 0))
        RaiseInvalidFile(cFormat, "subsets hold " + std::to_string(subsetTriangles) + " triangles, the file " +
                                      std::to_string(triangleCount));

    if (reader.Chars(4) != "TRIS")
        RaiseFileError("Vertex data not found");
    // One triangle is three corners of the file's own corner size, 84 bytes at the smallest.
    CheckRecordCount(cFormat, "triangles", triangleCount, 3 * int64_t{cornerSize}, reader.BytesLeft());
    file.Corners.resize(3 * static_cast<size_t>(triangleCount));
    for (TCorner& c : file.Corners) {
        const uint8_t* p = reader.Take(cornerSize);
        c.Position = AffineVectorAt(p);
        c.S = SingleAt(p + 12);
        c.T = SingleAt(p + 16);
        c.LightmapS = SingleAt(p + 20);
        c.LightmapT = SingleAt(p + 24);
    }
    return file;
}

// The name a texture entry's material gets: the stored name with ".tga" as its extension, or another of the
// picture extensions when only that file exists, or the stored name when none does.
std::string CompletedName(const std::string& stored)
{
    const size_t dot = stored.rfind('.');
    // Only an extension of exactly three characters is replaced: "wall.jpg" is tried as "wall.tga"
    // first, while "wall.jpeg" becomes "wall.jpeg.tga".
    const std::string base = dot != std::string::npos && stored.size() - dot - 1 == 3 ? stored.substr(0, dot) : stored;
    for (const char* extension : {".tga", ".jpg", ".png", ".bmp", ".dds"}) {
        std::string name = base + extension;
        if (FileStreamExists(name))
            return name;
    }
    return stored;
}

// The library material of name, added with its picture when the library has none; a picture that cannot be read
// leaves the material without one.
void AddEntryMaterial(TGLMaterialLibrary* library, const std::string& name, bool lightmap)
{
    // A material already in the library keeps its settings and picture, which also makes a second
    // entry of the same name harmless.
    if (library->Materials()->GetLibMaterialByName(name) != nullptr)
        return;
    TGLTexture* texture = library->AddTextureMaterial(name, "", true)->Material()->Texture();
    // Lightmaps are sampled without mipmaps and without wrapping, so that samples near one edge
    // don't pick up texels from the opposite edge.
    if (lightmap) {
        texture->SetMinFilter(miLinear);
        texture->SetTextureWrap(twNone);
        texture->SetTextureFormat(tfRGB);
    }
    // Set before the picture is loaded, so it holds even when the load below fails.
    texture->SetTextureMode(tmModulate);
    try {
        texture->Image()->LoadFromFile(name);
    } catch (const Exception&) {
    }
}

// Copies a checked record onto a library material. The casts rely on the ordinal checks made in
// MaterialRecordAt. It runs after AddEntryMaterial, so filters, wrap and texture mode from a
// record replace the ones set there.
void ApplyMaterialRecord(const TMaterialRecord& m, TGLLibMaterial* libMaterial)
{
    TGLMaterial* material = libMaterial->Material();
    TGLFaceProperties* faces[2] = {material->FrontProperties(), material->BackProperties()};
    faces[0]->SetShininess(m.FrontShininess);
    faces[1]->SetShininess(m.BackShininess);
    // Colours 0 to 3 belong to the front and 4 to 7 to the back, each in the order ambient,
    // diffuse, emission, specular.
    for (size_t side = 0; side < 2; ++side) {
        faces[side]->Ambient()->SetColor(m.Colors[4 * side]);
        faces[side]->Diffuse()->SetColor(m.Colors[4 * side + 1]);
        faces[side]->Emission()->SetColor(m.Colors[4 * side + 2]);
        faces[side]->Specular()->SetColor(m.Colors[4 * side + 3]);
    }
    TGLTexture* texture = material->Texture();
    texture->SetImageAlpha(static_cast<TGLTextureImageAlpha>(m.ImageAlpha));
    texture->SetMagFilter(static_cast<TGLMagFilter>(m.MagFilter));
    texture->SetMinFilter(static_cast<TGLMinFilter>(m.MinFilter));
    texture->SetTextureMode(static_cast<TGLTextureMode>(m.TextureMode));
    texture->SetTextureWrap(static_cast<TGLTextureWrap>(m.TextureWrap));
    material->SetBlendingMode(static_cast<TBlendingMode>(m.BlendingMode));
    material->SetFaceCulling(static_cast<TFaceCulling>(m.FaceCulling));
}

} // namespace

void TGLLMTSVectorFile::LoadFromStream(TStream* aStream)
{
    // The file's mesh object joins the owner's: a load has emptied them, while data added to a mesh keeps what it
    // holds.
    TGLBaseMesh* owner = Owner();
    // Everything that can be wrong with the file raises here, before a library or the mesh list is
    // changed.
    const TLMTSFile file = ReadFile(*aStream);

    TGLMaterialLibrary* materials = owner->MaterialLibrary();
    TGLMaterialLibrary* lightmaps = owner->LightmapLibrary();
    std::vector<std::string> textureNames;
    std::vector<std::string> lightmapNames;
    for (const TEntry& entry : file.Entries) {
        TGLMaterialLibrary* library = entry.Lightmap ? lightmaps : materials;
        std::string name = entry.Name;
        // A blank name, or a missing library, adds no material, but the name is still pushed
        // below: subsets refer to entries by position, and a dropped one would shift all that
        // follow.
        if (library != nullptr && !Trim(name).empty()) {
            name = CompletedName(name);
            AddEntryMaterial(library, name, entry.Lightmap);
        }
        (entry.Lightmap ? lightmapNames : textureNames).push_back(std::move(name));
    }
    if (materials != nullptr && !file.Materials.empty()) {
        // Each record goes to the first library material with its tag.
        TGLLibMaterials* list = materials->Materials();
        // emplace keeps the entry already present, so the material nearest the start of the
        // library wins when several share a tag, such as the default one.
        std::unordered_map<int, TGLLibMaterial*> firstWithTag;
        for (int i = 0; i < list->Count(); ++i)
            firstWithTag.emplace(list->Items(i)->Tag(), list->Items(i));
        for (const TMaterialRecord& record : file.Materials) {
            const auto found = firstWithTag.find(record.Tag);
            if (found != firstWithTag.end())
                ApplyMaterialRecord(record, found->second);
        }
    }

    TMeshObject* mesh = TMeshObject::CreateOwned(owner->MeshObjects());
    mesh->SetMode(momFaceGroups);
    // The corner indices of all subsets together, from which the normals are built at the end.
    // Triangles that no subset covers are absent from it.
    TIntegerList running;
    for (const TSubset& subset : file.Subsets) {
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
        group->SetMode(fgmmTriangles);
        // A subset's indices are consecutive because corners are not shared: first triangle 2 with
        // 3 triangles gives indices 6 to 14.
        group->VertexIndices()->AddSerie(3 * subset.FirstTriangle, 1, 3 * subset.TriangleCount);
        running.AddSerie(3 * subset.FirstTriangle, 1, 3 * subset.TriangleCount);
        // An unused or out-of-range number leaves the group without a material name and raises
        // nothing.
        if (materials != nullptr && subset.Texture != cNone && subset.Texture < textureNames.size()) {
            TGLLibMaterial* m = materials->Materials()->GetLibMaterialByName(textureNames[subset.Texture]);
            if (m != nullptr)
                group->SetMaterialName(m->Name());
        }
        // With 5 texture entries, lightmap number 6 is the second lightmap, index 1. Signed 64-bit
        // arithmetic lets a number below the texture count come out negative and be rejected.
        const int64_t lightmap = int64_t{subset.Lightmap} - static_cast<int64_t>(textureNames.size());
        if (lightmaps != nullptr && subset.Lightmap != cNone && lightmap >= 0 &&
            lightmap < static_cast<int64_t>(lightmapNames.size())) {
            TGLLibMaterial* m =
                lightmaps->Materials()->GetLibMaterialByName(lightmapNames[static_cast<size_t>(lightmap)]);
            // The group stores the material's position in the lightmap library, not the file's
            // entry number.
            if (m != nullptr)
                group->SetLightMapIndex(m->Index());
        }
    }

    const int corners = static_cast<int>(file.Corners.size());
    mesh->Vertices()->SetCapacity(corners);
    mesh->TexCoords()->SetCapacity(corners);
    mesh->LightMapTexCoords()->SetCapacity(corners);
    // The file's x axis is mirrored and its corners run c0, c2, c1.
    for (size_t t = 0; t < file.Corners.size(); t += 3) {
        // Mirroring one axis turns every triangle's winding round, and swapping its last two
        // corners turns it back. The swap stays within the triangle's three places, so the
        // subsets' index ranges remain valid.
        for (size_t k : {size_t{0}, size_t{2}, size_t{1}}) {
            const TCorner& c = file.Corners[t + k];
            mesh->Vertices()->Add(-c.Position[0], c.Position[1], c.Position[2]);
            // The texture T is negated, while the lightmap T is taken from 1; SaveToStream undoes
            // each in the same way.
            mesh->TexCoords()->Add(c.S, -c.T, 0.0f);
            mesh->LightMapTexCoords()->Add(c.LightmapS, 1 - c.LightmapT, 0.0f);
        }
    }
    // Needs the complete vertex list, as the indices gathered in running refer to it.
    mesh->BuildNormals(&running, momTriangles);
}

namespace {

// The triangles a face group draws, whatever its mode: a subset holds triangles only.
int GroupTriangleCount(const TFGVertexIndexList* group)
{
    // Incomplete primitives are dropped: 5 indices make 3 triangles in a strip or fan, 9 make 4 as
    // quads, and 8 make 2 in a plain list. TrianglePlaces must be called only with numbers below
    // this count.
    const int n = group->VertexIndices()->Count();
    switch (group->Mode()) {
    case fgmmTriangleStrip:
    case fgmmTriangleFan:
        return n < 3 ? 0 : n - 2;
    case fgmmQuads:
        return 2 * (n / 4);
    default:
        return n / 3;
    }
}

// The places in the group of the three corners of its triangle t, in drawing order.
void TrianglePlaces(TFaceGroupMeshMode mode, int t, int (&places)[3])
{
    // Triangle 1 of a strip yields places 3, 2, 1, which has the same winding as triangle 0 with
    // 0, 1, 2.
    switch (mode) {
    case fgmmTriangleStrip:
        // Odd triangles of a strip turn back, as the strip is drawn.
        places[0] = t % 2 == 0 ? t : t + 2;
        places[1] = t + 1;
        places[2] = t % 2 == 0 ? t + 2 : t;
        break;
    // All triangles of a fan share place 0: triangle 1 takes 0, 2, 3.
    case fgmmTriangleFan:
        places[0] = 0;
        places[1] = t + 1;
        places[2] = t + 2;
        break;
    case fgmmQuads: {
        // Each quad is cut along the diagonal from its first corner: triangles 2 and 3 come from
        // the second quad and take places 4, 5, 6 and 4, 6, 7.
        const int q = 4 * (t / 2);
        places[0] = q;
        places[1] = q + 1 + t % 2;
        places[2] = q + 2 + t % 2;
        break;
    }
    default:
        places[0] = 3 * t;
        places[1] = 3 * t + 1;
        places[2] = 3 * t + 2;
        break;
    }
}

} // namespace

// Gathers the face groups and numbers their names, checks all limits, then writes header,
// materials, entries, subsets and corners. The groups vector fixes one order, which the SUBS and
// TRIS sections must both follow, because a subset refers to its triangles only by position.
void TGLLMTSVectorFile::SaveToStream(TStream* aStream)
{
    TGLBaseMesh* owner = Owner();
    TGLMaterialLibrary* materials = owner->MaterialLibrary();
    TGLMaterialLibrary* lightmaps = owner->LightmapLibrary();
    TMeshObjectList* meshes = owner->MeshObjects();

    // Texture entries by exact material name, then lightmap entries by lightmap library material in order of first
    // use; a subset's lightmap number names its entry.
    std::vector<std::string> textureEntries;
    std::unordered_map<std::string, int> textureEntryOf;
    std::vector<std::string> lightmapEntries;
    std::unordered_map<int, int> lightmapEntryOfIndex;
    std::unordered_map<std::string, int> lightmapEntryOfName;
    // One face group with the numbers its subset will carry. Either number is -1 when there is
    // none and is written as cNone; LightmapEntry counts from the first lightmap, not from the
    // first entry.
    struct TGroupSubset {
        const TMeshObject* Mesh;
        const TFaceGroup* Group;
        int Texture;
        int LightmapEntry;
    };
    std::vector<TGroupSubset> groups;
    for (int m = 0; m < meshes->Count(); ++m) {
        const TMeshObject* mesh = meshes->Items(m);
        for (int g = 0; g < mesh->FaceGroups()->Count(); ++g) {
            const TFaceGroup* group = mesh->FaceGroups()->Items(g);
            const std::string& name = group->MaterialName();
            // The current size is the number a new name would get; a known name keeps its first
            // number, so groups with the same material share an entry.
            auto [found, added] = textureEntryOf.try_emplace(name, static_cast<int>(textureEntries.size()));
            if (added)
                textureEntries.push_back(name);
            // An empty material name still occupies an entry, but its group is marked as having no
            // texture.
            groups.push_back({mesh, group, name.empty() ? -1 : found->second, -1});
        }
    }
    if (lightmaps != nullptr) {
        TGLLibMaterials* list = lightmaps->Materials();
        for (TGroupSubset& subset : groups) {
            const int index = subset.Group->LightMapIndex();
            // An index past the library names no lightmap.
            if (index < 0 || index >= list->Count())
                continue;
            // Two lookups are kept: by library index, to settle repeated uses at once, and by
            // name, so that two library materials of equal name share one entry.
            auto known = lightmapEntryOfIndex.find(index);
            if (known == lightmapEntryOfIndex.end()) {
                const std::string& name = list->Items(index)->Name();
                auto [found, added] = lightmapEntryOfName.try_emplace(name, static_cast<int>(lightmapEntries.size()));
                if (added)
                    lightmapEntries.push_back(name);
                known = lightmapEntryOfIndex.emplace(index, found->second).first;
            }
            subset.LightmapEntry = known->second;
        }
    }
    const size_t entryCount = textureEntries.size() + lightmapEntries.size();
    // Texture and lightmap entries share one 16-bit numbering. At the limit of 65535 entries the
    // highest number is 65534, so none can be mistaken for cNone.
    if (entryCount > 0xFFFF)
        RaiseInvalidFile(cFormat, "too many texture entries (" + std::to_string(entryCount) + ") for the format");
    if (groups.size() > 0xFFFF)
        RaiseInvalidFile(cFormat, "too many subsets (" + std::to_string(groups.size()) + ") for the format");
    // A name of exactly 256 characters is allowed and is stored without a terminating zero, which
    // ReadFile can handle.
    for (const auto* names : {&textureEntries, &lightmapEntries})
        for (const std::string& name : *names)
            if (name.size() > cNameSize)
                RaiseInvalidFile(cFormat,
                                 "name of " + std::to_string(name.size()) + " characters too long for a texture entry");

    // Material records of the texture entries that name library materials.
    std::vector<const TGLLibMaterial*> recorded;
    // An entry whose name the library doesn't know is written without a record, so there may be
    // fewer records than texture entries.
    if (materials != nullptr) {
        for (const std::string& name : textureEntries) {
            const TGLLibMaterial* m = materials->Materials()->GetLibMaterialByName(name);
            if (m != nullptr)
                recorded.push_back(m);
        }
    }

    // Counted in 64 bits, because three corners a triangle can pass the 32-bit range before the
    // triangle count does. Groups that are not vertex index lists have no triangles here, yet keep
    // an empty subset.
    int64_t cornerCount = 0;
    for (const TGroupSubset& subset : groups)
        if (const auto* list = dynamic_cast<const TFGVertexIndexList*>(subset.Group))
            cornerCount += 3 * static_cast<int64_t>(GroupTriangleCount(list));
    if (cornerCount / 3 > INT32_MAX)
        RaiseInvalidFile(cFormat, "too many triangles (" + std::to_string(cornerCount / 3) + ") for the format");

    TLittleEndianWriter writer(*aStream);
    writer.Write("LMTS", 4);
    writer.Int32(4);
    // The announced header size covers the 24 fixed bytes, the MATI tag with its count, and the
    // records; the reader derives the length of the extension from it.
    writer.Int32(static_cast<int32_t>(cMaterialSize * static_cast<int64_t>(recorded.size()) + 32));
    writer.UInt16(static_cast<uint16_t>(entryCount));
    writer.UInt16(static_cast<uint16_t>(groups.size()));
    writer.Int32(static_cast<int32_t>(cornerCount / 3));
    writer.UInt16(cSubsetSize);
    writer.UInt16(cCornerSize);

    writer.Write("MATI", 4);
    writer.Int32(static_cast<int32_t>(recorded.size()));
    // Created at most once, on first need, and shared by all the records that lack the same part.
    std::unique_ptr<TGLTexture> defaultTexture;
    std::unique_ptr<TGLFaceProperties> defaultFaces;
    for (const TGLLibMaterial* libMaterial : recorded) {
        TGLMaterial* material = libMaterial->Material();
        // A material without back properties or texture writes their defaults without gaining them.
        if (!material->HasBackProperties() && !defaultFaces)
            defaultFaces = std::make_unique<TGLFaceProperties>(nullptr);
        if (!material->HasTexture() && !defaultTexture)
            defaultTexture = std::make_unique<TGLTexture>(nullptr);
        const TGLFaceProperties* faces[2] = {material->FrontProperties(), material->HasBackProperties()
                                                                              ? material->BackProperties()
                                                                              : defaultFaces.get()};
        const TGLTexture* texture = material->HasTexture() ? material->Texture() : defaultTexture.get();
        // Zero-filled so that the bytes between the fields, 2, 3 and 139, have a fixed value.
        uint8_t record[cMaterialSize] = {};
        record[0] = static_cast<uint8_t>(faces[0]->Shininess());
        record[1] = static_cast<uint8_t>(faces[1]->Shininess());
        for (size_t side = 0; side < 2; ++side) {
            const TGLColor* colors[4] = {faces[side]->Ambient(), faces[side]->Diffuse(), faces[side]->Emission(),
                                         faces[side]->Specular()};
            for (size_t c = 0; c < 4; ++c)
                std::memcpy(record + 4 + 64 * side + 16 * c, colors[c]->Color().data(), 16);
        }
        record[132] = static_cast<uint8_t>(texture->ImageAlpha());
        record[133] = static_cast<uint8_t>(texture->MagFilter());
        record[134] = static_cast<uint8_t>(texture->MinFilter());
        record[135] = static_cast<uint8_t>(texture->TextureMode());
        record[136] = static_cast<uint8_t>(texture->TextureWrap());
        record[137] = static_cast<uint8_t>(material->BlendingMode());
        record[138] = static_cast<uint8_t>(material->FaceCulling());
        // Shifted as unsigned and stored low byte first, as MaterialRecordAt expects: tag 258
        // becomes bytes 2, 1, 0, 0.
        const auto tag = static_cast<uint32_t>(libMaterial->Tag());
        for (int b = 0; b < 4; ++b)
            record[140 + b] = static_cast<uint8_t>(tag >> (8 * b));
        writer.Write(record, sizeof record);
    }

    writer.Write("TEXT", 4);
    // The field is zero-filled first, so a shorter name is terminated and padded.
    auto writeEntry = [&](const std::string& name, uint16_t kind) {
        char field[cNameSize] = {};
        std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
        writer.Write(field, sizeof field);
        writer.UInt16(kind);
    };
    for (const std::string& name : textureEntries)
        writeEntry(name, 0);
    for (const std::string& name : lightmapEntries)
        writeEntry(name, 1);

    writer.Write("SUBS", 4);
    // A running total gives each subset its start: groups of 2, 0 and 5 triangles start at 0, 2
    // and 2. This holds only while the corners below are written in the same order.
    int64_t firstTriangle = 0;
    for (const TGroupSubset& subset : groups) {
        const auto* list = dynamic_cast<const TFGVertexIndexList*>(subset.Group);
        const int triangles = list != nullptr ? GroupTriangleCount(list) : 0;
        writer.Int32(static_cast<int32_t>(firstTriangle));
        writer.Int32(triangles);
        writer.UInt16(subset.Texture < 0 ? cNone : static_cast<uint16_t>(subset.Texture));
        // Lightmap entries follow the texture entries in TEXT, hence the shift: with 3 textures
        // the first lightmap is number 3.
        writer.UInt16(subset.LightmapEntry < 0
                          ? cNone
                          : static_cast<uint16_t>(textureEntries.size() + static_cast<size_t>(subset.LightmapEntry)));
        firstTriangle += triangles;
    }

    // Must write exactly the corners counted for the header. Bad indices are therefore replaced by
    // zeros further down instead of being skipped.
    writer.Write("TRIS", 4);
    for (const TGroupSubset& subset : groups) {
        const auto* list = dynamic_cast<const TFGVertexIndexList*>(subset.Group);
        if (list == nullptr)
            continue;
        const TMeshObject* mesh = subset.Mesh;
        const TAffineVectorList* vertices = mesh->Vertices();
        const TAffineVectorList* texCoords = mesh->TexCoords();
        const TAffineVectorList* lightmapCoords = mesh->LightMapTexCoords();
        const TIntegerList* indices = list->VertexIndices();
        // Texture coordinates come from one of three places: a separate index list, the group's
        // own list by place, or the mesh's list by vertex index. Whatever has no coordinate is
        // written as zero.
        const auto* normalTex = dynamic_cast<const TFGVertexNormalTexIndexList*>(list);
        const auto* ownTex = dynamic_cast<const TFGIndexTexCoordList*>(list);
        const int triangles = GroupTriangleCount(list);
        for (int t = 0; t < triangles; ++t) {
            int places[3];
            TrianglePlaces(list->Mode(), t, places);
            // The same swap as on reading; applied twice it restores the original order.
            for (int k : {0, 2, 1}) {
                const int corner = places[k];
                const int32_t vi = indices->Items(corner);
                // An index outside the vertex list gives a corner at the origin, keeping the
                // triangle count right.
                const TAffineVector v = vi >= 0 && vi < vertices->Count() ? (*vertices)[vi] : TAffineVector{};
                TAffineVector tc{};
                if (normalTex != nullptr) {
                    const TIntegerList* tcIndices = normalTex->TexCoordIndices();
                    const int32_t ti = corner < tcIndices->Count() ? tcIndices->Items(corner) : -1;
                    if (ti >= 0 && ti < texCoords->Count())
                        tc = (*texCoords)[ti];
                } else if (ownTex != nullptr) {
                    if (corner < ownTex->TexCoords()->Count())
                        tc = (*ownTex->TexCoords())[corner];
                } else if (vi >= 0 && vi < texCoords->Count()) {
                    tc = (*texCoords)[vi];
                }
                float lightmapS = 0, lightmapT = 0;
                // Lightmap coordinates go by vertex index whatever the kind of group. Without one,
                // both values are written as 0, not as the flipped 1.
                if (vi >= 0 && vi < lightmapCoords->Count()) {
                    lightmapS = (*lightmapCoords)[vi][0];
                    lightmapT = 1 - (*lightmapCoords)[vi][1];
                }
                // The signs mirror those in LoadFromStream, so that a corner read and written
                // again has its old position and texture coordinates.
                writer.Single(-v[0]);
                writer.Single(v[1]);
                writer.Single(v[2]);
                writer.Single(tc[0]);
                writer.Single(-tc[1]);
                writer.Single(lightmapS);
                writer.Single(lightmapT);
            }
        }
    }
    writer.Flush();
}

} // namespace vx
