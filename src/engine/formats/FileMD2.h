// The MD2 file layer: reads an MD2 model's sections one after the other into its tables of triangles, frames and
// animation names. Every count is checked against the bytes left before it sizes a table, and every triangle's
// indices against the tables they point into.
#pragma once

#include "engine/formats/TypesMD2.h"
#include "rtl/Classes.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class TFileMD2 {
public:
    // Replaces the tables by those of the stream, read from its position on.
    void LoadFromStream(TStream* aStream);
    void Clear();

    int FrameCount() const { return iFrames; }
    int VertexCount() const { return iVertices; }
    int TriangleCount() const { return iTriangles; }

    int iFrames = 0;
    int iVertices = 0;
    int iTriangles = 0;
    std::vector<TMD2Triangle> IndexList;
    // Per frame, VertexCount positions.
    std::vector<std::vector<TAffineVector>> VertexList;
    // The animation names in order of first appearance, each with its first frame; names compare without case.
    std::vector<std::pair<std::string, int>> FrameNames;

private:
    std::unordered_map<std::string, int> frameNameIndex_;
};

// The animation a frame belongs to: its name trimmed, without the frame number (two characters when the
// second-to-last is a digit, else one).
std::string MD2AnimationName(const std::string& frameName);

} // namespace vx
