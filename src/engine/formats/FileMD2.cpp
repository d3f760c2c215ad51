/*
 * Reads a model with vertex animation into triangles, one position list per frame and a list of
 * animation names. LoadFromStream clears the old data, checks the section sizes against the
 * stream, and only then reads skins, texture coordinates, triangles and frames one after another.
 * The texture coordinates are kept in a local list, because each triangle corner gets its own
 * copy. MD2AnimationName cuts the number off a frame name, which is how frames are grouped into
 * animations.
 */
#include "engine/formats/FileMD2.h"

#include "engine/formats/VectorFileReading.h"
#include "rtl/SysUtils.h"

namespace vx {

namespace {

const char* const cFormat = "MD2";

int16_t Int16At(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

} // namespace

std::string MD2AnimationName(const std::string& frameName)
{
    std::string name = Trim(frameName);
    if (name.empty())
        return name;
    // Two characters go if the last but one is a digit, otherwise one: "stand01" gives "stand" and
    // "run1" gives "run". The last character is not tested, so it goes whatever it is.
    const size_t cut = name.size() >= 2 && name[name.size() - 2] >= '0' && name[name.size() - 2] <= '9' ? 2 : 1;
    name.resize(name.size() - cut);
    return name;
}

void TFileMD2::Clear()
{
    iFrames = 0;
    iVertices = 0;
    iTriangles = 0;
    IndexList.clear();
    VertexList.clear();
    FrameNames.clear();
    // Has to be emptied together with FrameNames, since its values are positions in that list.
    frameNameIndex_.clear();
}

void TFileMD2::LoadFromStream(TStream* aStream)
{
    Clear();
    TLittleEndianReader reader(*aStream);
    const uint8_t* header = reader.Take(cMD2HeaderSize);
    const auto field = [header](int offset) { return static_cast<int32_t>(UInt32At(header + offset)); };
    const int32_t skinWidth = field(8);
    const int32_t skinHeight = field(12);
    const int32_t frameSize = field(16);
    const int32_t skinCount = field(20);
    const int32_t vertexCount = field(24);
    const int32_t texCoordCount = field(28);
    const int32_t triangleCount = field(32);
    const int32_t frameCount = field(40);

    // Every section must fit in what the ones before it leave, and a frame must hold its vertices.
    CheckRecordCount(cFormat, "vertices", vertexCount, frameCount != 0 ? cMD2FrameVertexSize : 0, reader.BytesLeft());
    // A larger frame size is allowed; the surplus at the end of each frame is taken with it and
    // ignored. Without frames the size does not matter.
    if (frameCount != 0 && frameSize < cMD2FrameHeaderSize + cMD2FrameVertexSize * int64_t{vertexCount})
        RaiseInvalidFile(cFormat, "frame size " + std::to_string(frameSize) + " too small for " +
                                      std::to_string(vertexCount) + " vertices");
    int64_t left = reader.BytesLeft();
    const struct {
        const char* Items;
        int32_t Count;
        int64_t Size;
    } sections[] = {{"skins", skinCount, cMD2SkinNameSize},
                    {"texture coordinates", texCoordCount, cMD2TexCoordSize},
                    {"triangles", triangleCount, cMD2TriangleSize},
                    {"frames", frameCount, frameSize}};
    for (const auto& section : sections) {
        CheckRecordCount(cFormat, section.Items, section.Count, section.Size, left);
        // Each section is charged against the rest, so sections that would fit one by one but not
        // together still raise.
        left -= section.Count * section.Size;
    }

    reader.Skip(skinCount * cMD2SkinNameSize);
    std::vector<TTexPoint> texCoords(static_cast<size_t>(texCoordCount));
    const float width = static_cast<float>(skinWidth);
    const float height = static_cast<float>(skinHeight);
    for (TTexPoint& st : texCoords) {
        const uint8_t* p = reader.Take(cMD2TexCoordSize);
        // Texels become fractions of the skin size: 64 on a skin 256 wide gives 0.25.
        st.S = static_cast<float>(Int16At(p)) / width;
        st.T = static_cast<float>(Int16At(p + 2)) / height;
    }

    IndexList.resize(static_cast<size_t>(triangleCount));
    for (int t = 0; t < triangleCount; ++t) {
        const uint8_t* p = reader.Take(cMD2TriangleSize);
        TMD2Triangle& triangle = IndexList[static_cast<size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            const int16_t vertex = Int16At(p + 2 * k);
            const int16_t texCoord = Int16At(p + 6 + 2 * k);
            CheckIndex(cFormat, "vertex index", vertex, vertexCount, "triangle", t + 1);
            CheckIndex(cFormat, "texture coordinate index", texCoord, texCoordCount, "triangle", t + 1);
            // Stores the corners in reverse, which flips the winding: 7, 8, 9 in the file become
            // 9, 8, 7. The texture coordinate goes to the same slot, so each corner keeps its own.
            triangle.VertexIndex[static_cast<size_t>(2 - k)] = vertex;
            triangle.TexCoord[static_cast<size_t>(2 - k)] = texCoords[static_cast<size_t>(texCoord)];
        }
    }

    VertexList.resize(static_cast<size_t>(frameCount));
    for (int f = 0; f < frameCount; ++f) {
        const uint8_t* frame = reader.Take(frameSize);
        const TAffineVector scale = AffineVectorAt(frame);
        const TAffineVector translate = AffineVectorAt(frame + 12);
        const char* nameField = reinterpret_cast<const char*>(frame + 24);
        size_t nameLength = 0;
        // A name that fills all 16 bytes has no NUL, so the length has to be bounded as well.
        while (nameLength < 16 && nameField[nameLength] != '\0')
            ++nameLength;
        const std::string animation = MD2AnimationName(std::string(nameField, nameLength));
        // emplace succeeds only for a name not yet met, ignoring case, so each animation is listed
        // once with its first frame. Frames stand01, stand02 and run1 give stand at 0 and run at
        // 2.
        if (frameNameIndex_.emplace(LowerCase(animation), static_cast<int>(FrameNames.size())).second)
            FrameNames.emplace_back(animation, f);

        std::vector<TAffineVector>& positions = VertexList[static_cast<size_t>(f)];
        positions.resize(static_cast<size_t>(vertexCount));
        const uint8_t* v = frame + cMD2FrameHeaderSize;
        for (TAffineVector& position : positions) {
            // Expands a byte per axis with the frame's own scale and offset: 200 at scale 0.1 and
            // offset -10 gives 10.
            for (int k = 0; k < 3; ++k)
                position[k] = static_cast<float>(v[k]) * scale[k] + translate[k];
            v += cMD2FrameVertexSize;
        }
    }
    // Set last, so the counts are still 0 if the load raises, even where lists are already partly
    // filled.
    iFrames = frameCount;
    iVertices = vertexCount;
    iTriangles = triangleCount;
}

} // namespace vx
