// A scene object that captures its children's geometry as OpenGL transforms it, and turns the capture into mesh
// data.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>

namespace vx {

enum TFeedbackMode : std::uint8_t { fm2D, fm3D, fm3DColor, fm3DColorTexture, fm4DColorTexture };
VX_ENUM_TYPE(TFeedbackMode, "fm2D", "fm3D", "fm3DColor", "fm3DColorTexture", "fm4DColorTexture")

class TGLFeedback : public TGLBaseSceneObject {
    VX_CLASS(TGLFeedback, TGLBaseSceneObject)
public:
    explicit TGLFeedback(TComponent* AOwner);
    ~TGLFeedback() override;
    static void Publish(TPublisher& p);

    // While active, the children are drawn into the buffer first, then to the screen.
    void DoRender(TRenderContextInfo& ARci, bool ARenderSelf, bool ARenderChildren) override;
    // The captured triangles as mesh data, into each list given (overwritten); polygons of other sizes are left
    // out. With VertexIndices, vertices of equal position are merged.
    void BuildMeshFromBuffer(TAffineVectorList* Vertices = nullptr, TAffineVectorList* Normals = nullptr,
                             TAffineVectorList* TexCoords = nullptr, TIntegerList* VertexIndices = nullptr);

    // Bytes; the buffer holds a quarter as many values. Values above 256 MB are kept at 256 MB.
    std::uint32_t MaxBufferSize() const { return maxBufferSize_; }
    void SetMaxBufferSize(std::uint32_t value);
    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }
    TFeedbackMode Mode() const { return mode_; }
    void SetMode(TFeedbackMode value);
    bool Buffered() const { return buffered_; }
    TSingleList* Buffer() const { return buffer_.get(); }
    float CorrectionScaling() const { return correctionScaling_; }

private:
    void Capture(TRenderContextInfo& ARci);

    bool active_ = false;
    std::unique_ptr<TSingleList> buffer_;
    std::uint32_t maxBufferSize_ = 1048576;
    bool buffered_ = false;
    float correctionScaling_ = 1;
    TFeedbackMode mode_ = fm3DColorTexture;
};

} // namespace vx
