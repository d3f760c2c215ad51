/*
 * Reads an MD3 model into the header, frame, tag and surface tables, and turns packed normal codes
 * into vectors. Header, frames and tags are read straight on from the stream's position; each
 * surface is then reached by adding the end offset of the one before, and its parts by offsets
 * from the surface's own start. The loader writes directly into the members, so a check that fails
 * midway leaves them filled as far as the reading had come.
 */
#include "engine/formats/FileMD3.h"

#include "engine/formats/VectorFileReading.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <numbers>

namespace vx {

namespace {

const char* const cFormat = "MD3";
// The record sizes are sums of the stored fields: a frame is 3 x 12 bytes of vectors, a 4-byte
// radius and a 16-byte name, 56 in all; a surface header is 4 + 64 + 10 x 4 = 108. Of the file
// header only the first 88 bytes are used below.
constexpr int64_t cHeaderSize = 108;
constexpr int64_t cFrameSize = 56;
constexpr int64_t cTagSize = 112;
constexpr int64_t cSurfaceHeaderSize = 108;
constexpr int64_t cShaderSize = 68;
constexpr int64_t cTriangleSize = 12;
constexpr int64_t cTexCoordSize = 8;
constexpr int64_t cVertexSize = 8;

// Keeps the bit pattern, so four FF bytes come out as -1 and a count with its top bit set turns
// negative instead of huge.
int32_t Int32At(const uint8_t* p)
{
    return static_cast<int32_t>(UInt32At(p));
}

} // namespace

std::string FixedChars(const uint8_t* p, size_t width)
{
    // The width is tested before the byte, so a field filled to the end without a NUL gives width
    // characters and nothing past it is read.
    size_t length = 0;
    while (length < width && p[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

TAffineVector MD3Normal(uint8_t first, uint8_t second)
{
    // a is the angle from the z axis and b the turn around it: a first byte of 0 gives (0, 0, 1)
    // whatever the second is.
    const double a = first * 2 * std::numbers::pi / 255;
    const double b = second * 2 * std::numbers::pi / 255;
    return {static_cast<float>(std::cos(b) * std::sin(a)), static_cast<float>(std::sin(b) * std::sin(a)),
            static_cast<float>(std::cos(a))};
}

void TFileMD3::LoadFromStream(TStream* aStream)
{
    TLittleEndianReader reader(*aStream);
    const int64_t base = reader.Position();
    // An absolute end position, not a length: with the model at 1000 and 500 bytes left it is
    // 1500. The span checks need it in the same terms as start.
    const int64_t size = base + reader.BytesLeft();
    const uint8_t* h = reader.Take(cHeaderSize);
    ModelHeader.Ident = FixedChars(h, 4);
    ModelHeader.Version = Int32At(h + 4);
    ModelHeader.Name = FixedChars(h + 8, 64);
    ModelHeader.Flags = Int32At(h + 72);
    ModelHeader.NumFrames = Int32At(h + 76);
    ModelHeader.NumTags = Int32At(h + 80);
    ModelHeader.NumSurfaces = Int32At(h + 84);
    Assert(ModelHeader.Ident == "IDP3", "Incorrect MD3 file ID");
    Assert(ModelHeader.Version == 15, "Incorrect MD3 version number");

    CheckRecordCount(cFormat, "frames", ModelHeader.NumFrames, cFrameSize, reader.BytesLeft());
    Frames.resize(static_cast<size_t>(ModelHeader.NumFrames));
    for (TMD3Frame& frame : Frames) {
        const uint8_t* p = reader.Take(cFrameSize);
        frame.MinBounds = AffineVectorAt(p);
        frame.MaxBounds = AffineVectorAt(p + 12);
        frame.LocalOrigin = AffineVectorAt(p + 24);
        frame.Radius = SingleAt(p + 36);
        frame.Name = FixedChars(p + 40, 16);
    }
    // The product below would hide a negative tag count when there are no frames: 0 x -3 is 0.
    if (ModelHeader.NumTags < 0)
        CheckRecordCount(cFormat, "tags", ModelHeader.NumTags, cTagSize, reader.BytesLeft());
    // Multiplied in 64 bits, since 65536 frames x 65536 tags does not fit in 32.
    CheckRecordCount(cFormat, "tags", int64_t{ModelHeader.NumFrames} * ModelHeader.NumTags, cTagSize,
                     reader.BytesLeft());
    Tags.resize(static_cast<size_t>(int64_t{ModelHeader.NumFrames} * ModelHeader.NumTags));
    for (TMD3Tag& tag : Tags) {
        const uint8_t* p = reader.Take(cTagSize);
        tag.Name = FixedChars(p, 64);
        tag.Origin = AffineVectorAt(p + 64);
        for (int k = 0; k < 3; ++k)
            tag.Axis[static_cast<size_t>(k)] = AffineVectorAt(p + 76 + 12 * k);
    }

    // Each surface takes at least its header, so the count is bounded by what is left.
    CheckRecordCount(cFormat, "surfaces", ModelHeader.NumSurfaces, cSurfaceHeaderSize, reader.BytesLeft());
    Surfaces.resize(static_cast<size_t>(ModelHeader.NumSurfaces));
    int64_t start = reader.Position();
    // The surfaces' data lie side by side in the file: surfaces whose offsets make them share bytes would read
    // the same bytes again for every surface.
    int64_t surfaceBytes = 0;
    for (int s = 0; s < ModelHeader.NumSurfaces; ++s) {
        const int number = s + 1;
        TMD3Surface& surface = Surfaces[static_cast<size_t>(s)];
        TMD3SurfaceHeader& sh = surface.Header;
        reader.Seek(start);
        const uint8_t* p = reader.Take(cSurfaceHeaderSize);
        sh.Ident = FixedChars(p, 4);
        sh.Name = FixedChars(p + 4, 64);
        sh.Flags = Int32At(p + 68);
        sh.NumFrames = Int32At(p + 72);
        sh.NumShaders = Int32At(p + 76);
        sh.NumVerts = Int32At(p + 80);
        sh.NumTriangles = Int32At(p + 84);
        sh.OfsTriangles = Int32At(p + 88);
        sh.OfsShaders = Int32At(p + 92);
        sh.OfsST = Int32At(p + 96);
        sh.OfsXYZNormal = Int32At(p + 100);
        sh.OfsEnd = Int32At(p + 104);

        // The targets take the header's frame count from every surface.
        if (sh.NumFrames < ModelHeader.NumFrames)
            RaiseInvalidFile(cFormat, "surface " + std::to_string(number) + " has " + std::to_string(sh.NumFrames) +
                                          " frames, the model " + std::to_string(ModelHeader.NumFrames));
        CheckRange(cFormat, "vertex count", sh.NumVerts, 0, INT32_MAX, "surface", number);
        CheckFileSpan(cFormat, "shaders", start, cSurfaceHeaderSize, sh.NumShaders, cShaderSize, size, "surface",
                      number);
        CheckFileSpan(cFormat, "triangles", start, sh.OfsTriangles, sh.NumTriangles, cTriangleSize, size, "surface",
                      number);
        CheckFileSpan(cFormat, "texture coordinates", start, sh.OfsST, sh.NumVerts, cTexCoordSize, size, "surface",
                      number);
        // One record is a whole frame of vertices: 10 vertices in 3 frames make 3 records of 80
        // bytes. Without vertices the record size would be 0.
        if (sh.NumVerts > 0)
            CheckFileSpan(cFormat, "frames of vertices", start, sh.OfsXYZNormal, sh.NumFrames,
                          cVertexSize * sh.NumVerts, size, "surface", number);
        // The last surface's end offset leads nowhere and is not checked. For the others, 0 would
        // make the next surface the same one again and a negative value would step backwards.
        if (s + 1 < ModelHeader.NumSurfaces && sh.OfsEnd < cSurfaceHeaderSize)
            RaiseInvalidFile(cFormat, "end offset " + std::to_string(sh.OfsEnd) + " inside the header (surface " +
                                          std::to_string(number) + ")");
        // Each count is within the file (checked above), so the sum stays far inside 64 bits.
        surfaceBytes += cSurfaceHeaderSize + sh.NumShaders * cShaderSize + sh.NumTriangles * cTriangleSize +
                        int64_t{sh.NumVerts} * cTexCoordSize + int64_t{sh.NumFrames} * sh.NumVerts * cVertexSize;
        // Two surfaces that each claim 600 bytes of a 1000-byte model cannot lie side by side, so
        // the sum exposes the overlap before memory is taken for the second.
        if (surfaceBytes > size - base)
            RaiseInvalidFile(cFormat, "the surfaces' data reach " + std::to_string(surfaceBytes) +
                                          " bytes in a file of " + std::to_string(size - base) + " (surface " +
                                          std::to_string(number) + ")");

        surface.Shaders.resize(static_cast<size_t>(sh.NumShaders));
        for (TMD3Shader& shader : surface.Shaders) {
            const uint8_t* q = reader.Take(cShaderSize);
            shader.Name = FixedChars(q, 64);
            shader.Index = Int32At(q + 64);
        }
        reader.Seek(start + sh.OfsTriangles);
        surface.Triangles.resize(static_cast<size_t>(sh.NumTriangles));
        for (size_t t = 0; t < surface.Triangles.size(); ++t) {
            const uint8_t* q = reader.Take(cTriangleSize);
            for (int k = 0; k < 3; ++k) {
                const int32_t index = Int32At(q + 4 * k);
                // Checked here so that an index can address TexCoords directly and, in frame f,
                // Vertices at f x NumVerts + index.
                CheckIndex(cFormat, "vertex index", index, sh.NumVerts, "triangle", static_cast<int64_t>(t) + 1);
                surface.Triangles[t][static_cast<size_t>(k)] = index;
            }
        }
        reader.Seek(start + sh.OfsST);
        surface.TexCoords.resize(static_cast<size_t>(sh.NumVerts));
        for (TTexPoint& st : surface.TexCoords) {
            const uint8_t* q = reader.Take(cTexCoordSize);
            st.S = SingleAt(q);
            st.T = SingleAt(q + 4);
        }
        reader.Seek(start + sh.OfsXYZNormal);
        surface.Vertices.resize(static_cast<size_t>(int64_t{sh.NumFrames} * sh.NumVerts));
        for (TMD3Vertex& v : surface.Vertices) {
            const uint8_t* q = reader.Take(cVertexSize);
            // The high byte is shifted in and the result narrowed to 16 signed bits: C0 FF becomes
            // FFC0, which is -64, or -1 unit at 1/64.
            for (int k = 0; k < 3; ++k)
                v.Position[static_cast<size_t>(k)] = static_cast<int16_t>(q[2 * k] | q[2 * k + 1] << 8);
            v.Normal = {q[6], q[7]};
        }
        start += sh.OfsEnd;
    }
}

} // namespace vx
