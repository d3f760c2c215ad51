#include "engine/formats/support/MorphModelFixtures.h"

#include <algorithm>

namespace vx::fixtures {

namespace {

TBytes& Int16(TBytes& bytes, int16_t v)
{
    return bytes.UInt16(static_cast<uint16_t>(v));
}

// A fixed-width character field: the text, cut or padded with zeros.
TBytes& Field(TBytes& bytes, const std::string& text, size_t width)
{
    return bytes.Chars(text.substr(0, width)).Zeros(width - std::min(width, text.size()));
}

} // namespace

std::string Md2(const TMd2File& file)
{
    const int32_t vertexCount =
        file.VertexCount.value_or(file.Frames.empty() ? 0 : static_cast<int32_t>(file.Frames[0].Vertices.size()));
    const int32_t frameSize = file.FrameSize.value_or(40 + 4 * vertexCount);
    TBytes bytes;
    bytes.Chars("IDP2").Int32(8).Int32(file.SkinWidth).Int32(file.SkinHeight).Int32(frameSize);
    bytes.Int32(file.SkinCount.value_or(file.Skins));
    bytes.Int32(vertexCount);
    bytes.Int32(file.TexCoordCount.value_or(static_cast<int32_t>(file.TexCoords.size())));
    bytes.Int32(file.TriangleCount.value_or(static_cast<int32_t>(file.Triangles.size())));
    bytes.Int32(0); // GL commands
    bytes.Int32(file.FrameCount.value_or(static_cast<int32_t>(file.Frames.size())));
    bytes.Zeros(6 * 4); // offsets, not read
    for (int i = 0; i < file.Skins; ++i)
        Field(bytes, "skin" + std::to_string(i) + ".pcx", 64);
    for (const auto& st : file.TexCoords)
        Int16(Int16(bytes, st[0]), st[1]);
    for (const auto& triangle : file.Triangles)
        for (int16_t v : triangle)
            Int16(bytes, v);
    for (const TMd2Frame& frame : file.Frames) {
        bytes.Vector(frame.Scale).Vector(frame.Translate);
        Field(bytes, frame.Name, 16);
        for (const auto& v : frame.Vertices)
            bytes.Byte(v[0]).Byte(v[1]).Byte(v[2]).Byte(0);
        if (frameSize > 40 + 4 * static_cast<int32_t>(frame.Vertices.size()))
            bytes.Zeros(static_cast<size_t>(frameSize - 40 - 4 * static_cast<int32_t>(frame.Vertices.size())));
    }
    return bytes.Data();
}

TMd2File Md2Grid(int cells, int frames)
{
    TMd2File file;
    const int side = cells + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            file.TexCoords.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const auto a = static_cast<int16_t>(y * side + x);
            const auto b = static_cast<int16_t>(a + 1);
            const auto c = static_cast<int16_t>(a + side);
            const auto d = static_cast<int16_t>(c + 1);
            file.Triangles.push_back({a, b, d, a, b, d});
            file.Triangles.push_back({a, d, c, a, d, c});
        }
    for (int f = 0; f < frames; ++f) {
        TMd2Frame frame;
        frame.Scale = {0.5f, 0.5f, 0.25f};
        frame.Translate = {-1, -1, 0};
        frame.Name = "frame" + std::to_string(f % 100);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                frame.Vertices.push_back(
                    {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * y + f) & 0xFF)});
        file.Frames.push_back(std::move(frame));
    }
    return file;
}

} // namespace vx::fixtures
