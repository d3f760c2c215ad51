/*
 * Turns an MDC stream into morphable mesh objects, one per surface. LoadFromStream reads the
 * header first, then the frame origins that apply to the whole model, then the surfaces in file
 * order. A surface's tables are range-checked and read before its mesh object is made, after which
 * the frame vertices are unpacked into morph targets. Offsets in the header count from where the
 * stream stood at the start, offsets in a surface from that surface's first byte. The small byte
 * readers and MDCNormal decode the packed values on the way.
 */
#include "engine/formats/GLFileMDC.h"

#include "engine/formats/FileMD3.h"
#include "engine/formats/GLFileMD3.h"
#include "engine/formats/TypesMDC.h"
#include "engine/formats/VectorFileReading.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "MDC";
// Base coordinates are stored in steps of 1/64: a stored 640 gives 10 units.
constexpr float cBaseScale = 0.015625f;
// Offsets of a compressed frame are stored in steps of 3/64, coarser than the base steps but in
// one byte per axis.
constexpr float cCompScale = 0.046875f;

// The bits are reinterpreted as signed, so FF FF FF FF becomes -1 and not a huge count.
int32_t Int32At(const uint8_t* p)
{
    return static_cast<int32_t>(UInt32At(p));
}

// The bytes are joined as an unsigned value first and then made signed: C0 FF gives 0xFFC0, which
// is -64, or -1.0 unit once multiplied by cBaseScale.
int16_t Int16At(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

uint16_t UInt16At(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Picks the fields the loader needs by their byte offsets and passes over the others. The caller
// must supply the full header, as the last field read ends at byte 124. Nothing is checked here;
// the offsets are still relative to the surface.
TMDCSurfaceHeader ReadSurfaceHeader(const uint8_t* p)
{
    TMDCSurfaceHeader h;
    h.Name = FixedChars(p + 4, 64);
    h.NumCompFrames = Int32At(p + 72);
    h.NumBaseFrames = Int32At(p + 76);
    h.NumVerts = Int32At(p + 84);
    h.NumTriangles = Int32At(p + 88);
    h.OfsTriangles = Int32At(p + 92);
    h.OfsTexCoords = Int32At(p + 100);
    h.OfsBaseVerts = Int32At(p + 104);
    h.OfsCompVerts = Int32At(p + 108);
    h.OfsFrameBaseFrames = Int32At(p + 112);
    h.OfsFrameCompFrames = Int32At(p + 116);
    h.OfsEnd = Int32At(p + 120);
    return h;
}

} // namespace

// The low byte turns around the z axis and the high byte tilts away from it, so a high byte of 0
// gives (0, 0, 1) whatever the low byte is. Dividing by 255 makes 255 a full turn, the same
// direction as 0.
TAffineVector MDCNormal(uint8_t low, uint8_t high)
{
    const double a = low * 2 * std::numbers::pi / 255;
    const double b = high * 2 * std::numbers::pi / 255;
    return {static_cast<float>(std::cos(a) * std::sin(b)), static_cast<float>(std::sin(a) * std::sin(b)),
            static_cast<float>(std::cos(b))};
}

void TGLMDCVectorFile::LoadFromStream(TStream* aStream)
{
    TLittleEndianReader reader(*aStream);
    // The model may start in the middle of a stream, so its start is added to each header offset,
    // and size is the absolute end position, not a length.
    const int64_t base = reader.Position();
    const int64_t size = base + reader.BytesLeft();
    const uint8_t* h = reader.Take(cMDCHeaderSize);
    TMDCHeader header;
    header.Ident = FixedChars(h, 4);
    header.Version = Int32At(h + 4);
    header.NumFrames = Int32At(h + 76);
    header.NumTags = Int32At(h + 80);
    header.NumSurfaces = Int32At(h + 84);
    header.OfsFrames = Int32At(h + 92);
    header.OfsSurfaces = Int32At(h + 104);
    Assert(header.Ident == "IDPC", "Incorrect MDC file Ident");
    Assert(header.Version == 2, "Incorrect MDC version number");

    // The count and offset come from the file, so they are tested before the count is cast to
    // size_t and sizes the vectors.
    CheckFileSpan(cFormat, "frames", base, header.OfsFrames, header.NumFrames, cMDCFrameSize, size, "model", 1);
    const auto frameCount = static_cast<size_t>(header.NumFrames);
    std::vector<TMDCFrame> frames(frameCount);
    reader.Seek(base + header.OfsFrames);
    // Of a frame record just the three floats at byte 24 are kept, the origin added to that
    // frame's vertices in all surfaces.
    for (TMDCFrame& frame : frames)
        frame.LocalOrigin = AffineVectorAt(reader.Take(cMDCFrameSize) + 24);

    // Each surface takes at least its header, so the count is bounded by what follows the first.
    CheckFileSpan(cFormat, "surfaces", base, header.OfsSurfaces, header.NumSurfaces, cMDCSurfaceHeaderSize, size,
                  "model", 1);
    // Both tables have one entry per model frame and are refilled for each surface, so their size
    // never changes in the loop.
    std::vector<uint16_t> baseFrames(frameCount);
    std::vector<uint16_t> compFrames(frameCount);
    int64_t start = base + header.OfsSurfaces;
    // Frames may share their base frames and surfaces their bytes, so the vertices made can outgrow the file as
    // frames times vertices: all surfaces together make at most one frame vertex per byte of the file.
    int64_t frameVertices = 0;
    for (int s = 0; s < header.NumSurfaces; ++s) {
        const int number = s + 1;
        reader.Seek(start);
        const TMDCSurfaceHeader sh = ReadSurfaceHeader(reader.Take(cMDCSurfaceHeaderSize));
        const int vertexCount = sh.NumVerts;

        // The whole surface is checked before its mesh object is made.
        CheckRange(cFormat, "vertex count", vertexCount, 0, INT32_MAX, "surface", number);
        // These spans are measured from the surface's own start, unlike the frame and surface
        // spans above, which are measured from the start of the model.
        CheckFileSpan(cFormat, "triangles", start, sh.OfsTriangles, sh.NumTriangles, cMDCTriangleSize, size, "surface",
                      number);
        CheckFileSpan(cFormat, "texture coordinates", start, sh.OfsTexCoords, vertexCount, cMDCTexCoordSize, size,
                      "surface", number);
        CheckFileSpan(cFormat, "base-frame numbers", start, sh.OfsFrameBaseFrames, header.NumFrames, 2, size, "surface",
                      number);
        CheckFileSpan(cFormat, "compressed-frame numbers", start, sh.OfsFrameCompFrames, header.NumFrames, 2, size,
                      "surface", number);
        // Without vertices a stored frame takes no bytes, so there is no span to test.
        if (vertexCount > 0) {
            CheckFileSpan(cFormat, "base frames", start, sh.OfsBaseVerts, sh.NumBaseFrames,
                          cMDCBaseVertexSize * vertexCount, size, "surface", number);
            CheckFileSpan(cFormat, "compressed frames", start, sh.OfsCompVerts, sh.NumCompFrames,
                          cMDCCompVertexSize * vertexCount, size, "surface", number);
        }
        // The end offset leads to the next surface, so it matters just while one follows.
        // Requiring at least a header's length keeps start moving forward; a value of 0 would read
        // the same surface again.
        if (s + 1 < header.NumSurfaces && sh.OfsEnd < cMDCSurfaceHeaderSize)
            RaiseInvalidFile(cFormat, "end offset " + std::to_string(sh.OfsEnd) + " inside the header (surface " +
                                          std::to_string(number) + ")");
        // The sum runs over all surfaces: 100 frames of 500 vertices add 50000, which a file of
        // 40000 bytes may not ask for.
        frameVertices += static_cast<int64_t>(frameCount) * vertexCount;
        if (frameVertices > size - base)
            RaiseInvalidFile(cFormat, std::to_string(frameVertices) + " frame vertices from a file of " +
                                          std::to_string(size - base) + " bytes (surface " + std::to_string(number) +
                                          ")");
        // Entry f names the stored base frame that model frame f is built on. The number is
        // checked here because it later goes straight into a seek position.
        reader.Seek(start + sh.OfsFrameBaseFrames);
        for (uint16_t& n : baseFrames) {
            n = reader.UInt16();
            CheckIndex(cFormat, "base frame", n, sh.NumBaseFrames, "surface", number);
        }
        reader.Seek(start + sh.OfsFrameCompFrames);
        for (uint16_t& n : compFrames) {
            n = reader.UInt16();
            // The marker value means that the frame has no offsets, so it is exempt from the range
            // check and must be tested again before the number is used.
            if (n != cMDCNoCompFrame)
                CheckIndex(cFormat, "compressed frame", n, sh.NumCompFrames, "surface", number);
        }
        reader.Seek(start + sh.OfsTriangles);
        std::vector<int32_t> triangles(static_cast<size_t>(sh.NumTriangles) * 3);
        for (size_t i = 0; i < triangles.size(); ++i) {
            triangles[i] = reader.Int32();
            // The indices are used below to look up texCoords without another check. The message
            // counts triangles from 1, so entry 7 belongs to triangle 3.
            CheckIndex(cFormat, "vertex index", triangles[i], vertexCount, "triangle", static_cast<int64_t>(i / 3) + 1);
        }
        reader.Seek(start + sh.OfsTexCoords);
        std::vector<TTexPoint> texCoords(static_cast<size_t>(vertexCount));
        for (TTexPoint& st : texCoords) {
            st.S = reader.Single();
            st.T = reader.Single();
        }

        // The trimmed name serves the mesh, its material and its morph targets alike, so the face
        // group asks for the same material name that was ensured in the library.
        const std::string name = Trim(sh.Name);
        auto* mesh = new TMorphableMeshObject();
        Owner()->MeshObjects()->Add(mesh);
        mesh->SetName(name);
        mesh->SetMode(momFaceGroups);
        TFGIndexTexCoordList* group = TFGIndexTexCoordList::CreateOwned(mesh->FaceGroups());
        EnsureSurfaceLibMaterial(Owner(), name);
        group->SetMaterialName(name);
        group->VertexIndices()->SetCapacity(static_cast<int>(triangles.size()));
        group->TexCoords()->SetCapacity(static_cast<int>(triangles.size()));
        // The last two corners are swapped, which reverses the winding: file triangle 4, 5, 6 is
        // added as 4, 6, 5. T is flipped as well, so 0.25 becomes 0.75.
        for (size_t i = 0; i < triangles.size(); i += 3)
            for (size_t k : {0, 2, 1}) {
                const int index = triangles[i + k];
                const TTexPoint& st = texCoords[static_cast<size_t>(index)];
                group->Add(index, st.S, 1 - st.T);
            }

        // Both buffers live outside the frame loop so that their memory is reused from frame to
        // frame.
        std::vector<uint8_t> baseBytes;
        std::vector<uint8_t> compBytes;
        for (size_t f = 0; f < frameCount; ++f) {
            // Targets are added in frame order, so target f is model frame f, named for example
            // "body[0]" for the first.
            TMeshMorphTarget* target = TMeshMorphTarget::CreateOwned(mesh->MorphTargets());
            target->SetName(name + "[" + std::to_string(f) + "]");
            TAffineVectorList* vertices = target->Vertices();
            TAffineVectorList* normals = target->Normals();
            vertices->SetCapacity(vertexCount);
            normals->SetCapacity(vertexCount);
            // The frame number is widened first, which makes the whole product 64-bit before it is
            // added to the position.
            reader.Seek(start + sh.OfsBaseVerts + int64_t{baseFrames[f]} * vertexCount * cMDCBaseVertexSize);
            baseBytes.resize(static_cast<size_t>(vertexCount * cMDCBaseVertexSize));
            reader.Read(baseBytes.data(), vertexCount * cMDCBaseVertexSize);
            const bool compressed = compFrames[f] != cMDCNoCompFrame;
            if (compressed) {
                reader.Seek(start + sh.OfsCompVerts + int64_t{compFrames[f]} * vertexCount * cMDCCompVertexSize);
                compBytes.resize(static_cast<size_t>(vertexCount * cMDCCompVertexSize));
                reader.Read(compBytes.data(), vertexCount * cMDCCompVertexSize);
            }
            // The origin belongs to the model frame, not to the stored base frame, so two frames
            // that share a base frame can still lie in different places.
            const TAffineVector& origin = frames[f].LocalOrigin;
            for (int i = 0; i < vertexCount; ++i) {
                const uint8_t* v = baseBytes.data() + i * cMDCBaseVertexSize;
                TAffineVector p;
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<float>(Int16At(v + 2 * k)) * cBaseScale + origin[k];
                // The offset bytes are centred on 128: 128 adds nothing, 130 adds 0.09375, and the
                // range runs from -6 to 5.953125 units.
                if (compressed)
                    for (int k = 0; k < 3; ++k)
                        p[k] += static_cast<float>(compBytes[static_cast<size_t>(i * cMDCCompVertexSize + k)] - 128) *
                                cCompScale;
                // File axes become engine axes as (x, z, -y), so the file's z points up along y.
                // This is a pure rotation and does not mirror the model; the normals below must
                // take the same turn.
                vertices->Add(TAffineVector{p[0], p[2], -p[1]});
                // The code's low byte is the turn and its high byte the tilt: 0x4000 gives a tilt
                // of 64 steps, about a quarter turn, so nearly (1, 0, 0) in file axes.
                const uint16_t code = UInt16At(v + 6);
                const TAffineVector n = MDCNormal(static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8));
                normals->Add(TAffineVector{n[0], n[2], -n[1]});
            }
        }
        // The vertices went into the morph targets alone, so the mesh is set to the first frame as
        // its starting shape.
        if (mesh->MorphTargets()->Count() > 0)
            mesh->MorphTo(0);
        start += sh.OfsEnd;
    }
}

} // namespace vx
