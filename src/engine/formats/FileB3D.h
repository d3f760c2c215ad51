// The chunk layer of Blitz3D binary models: chunks of a four-character tag, compared without regard to case, and a
// 32-bit content length. The textures, the brushes and the first top-level node tree with its meshes are read; bones,
// keys, animations and unknown chunks are skipped. Every length, count and index is checked against the bytes or
// the lists it refers to before it is used: a chunk that runs past its parent or the file raises EInvalidVectorFile,
// a stream that ends early EReadError.
#pragma once

#include "engine/formats/TypesB3D.h"
#include "rtl/ClassesStreams.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

// NODE chunks nest at most this deep.
constexpr int cB3DMaxNodeDepth = 256;

class TLittleEndianReader;

class TFileB3D {
public:
    TFileB3D();
    ~TFileB3D();
    TFileB3D(const TFileB3D&) = delete;
    TFileB3D& operator=(const TFileB3D&) = delete;

    void LoadFromStream(TStream* aStream);

    const std::vector<TB3DTexture>& Textures() const { return textures_; }
    const std::vector<TB3DMaterial>& Materials() const { return materials_; }
    // The first top-level node, or nil.
    TB3DNode* RootNode() const { return root_; }

private:
    struct TChunk {
        uint32_t Tag;
        // Where its header starts, and its content.
        int64_t Offset;
        int64_t Start;
        int64_t End;
    };
    TChunk ReadChunk(int64_t parentEnd);
    void SkipTo(int64_t end);
    std::string ReadString(const TChunk& chunk);
    void Need(const TChunk& chunk, int64_t bytes);
    void ReadTextures(const TChunk& chunk);
    void ReadBrushes(const TChunk& chunk);
    TB3DNode* ReadNode(const TChunk& chunk, int depth);
    std::unique_ptr<TB3DMesh> ReadMesh(const TChunk& chunk);
    void ReadVertices(const TChunk& chunk, TB3DVertexData& data);
    void ReadTriangles(const TChunk& chunk, TB3DMesh& mesh);

    std::vector<TB3DTexture> textures_;
    std::vector<TB3DMaterial> materials_;
    // Every node read, the root first among them; the links point into this list.
    std::vector<std::unique_ptr<TB3DNode>> nodes_;
    TB3DNode* root_ = nullptr;
    TLittleEndianReader* reader_ = nullptr;
};

} // namespace vx
