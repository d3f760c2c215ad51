// The sky box: six faces of a cube around the camera and a cloud plane, each drawn with a material of a library,
// behind everything else wherever the camera goes.
#pragma once

#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

#include <array>
#include <string>

namespace vx {

enum TGLSkyBoxStyle { sbsFull, sbsTopHalf, sbsBottomHalf, sbTopTwoThirds, sbsTopHalfClamped };
VX_ENUM_TYPE(TGLSkyBoxStyle, "sbsFull", "sbsTopHalf", "sbsBottomHalf", "sbTopTwoThirds", "sbsTopHalfClamped")

class TGLSkyBox : public TGLImmaterialSceneObject, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLSkyBox, TGLImmaterialSceneObject)
public:
    explicit TGLSkyBox(TComponent* AOwner);
    ~TGLSkyBox() override;
    static void Publish(TPublisher& p);

    // Nothing, children included, without a material library. The box follows the camera's position, keeps the
    // object's orientation and fills half the far clipping distance; the children are drawn in its frame at the
    // scale of the scene.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    const std::string& MatNameTop() const { return matNames_[cTop]; }
    void SetMatNameTop(const std::string& value) { SetMatName(cTop, value); }
    const std::string& MatNameBottom() const { return matNames_[cBottom]; }
    void SetMatNameBottom(const std::string& value) { SetMatName(cBottom, value); }
    const std::string& MatNameLeft() const { return matNames_[cLeft]; }
    void SetMatNameLeft(const std::string& value) { SetMatName(cLeft, value); }
    const std::string& MatNameRight() const { return matNames_[cRight]; }
    void SetMatNameRight(const std::string& value) { SetMatName(cRight, value); }
    const std::string& MatNameFront() const { return matNames_[cFront]; }
    void SetMatNameFront(const std::string& value) { SetMatName(cFront, value); }
    const std::string& MatNameBack() const { return matNames_[cBack]; }
    void SetMatNameBack(const std::string& value) { SetMatName(cBack, value); }
    const std::string& MatNameClouds() const { return matNames_[cClouds]; }
    void SetMatNameClouds(const std::string& value) { SetMatName(cClouds, value); }
    float CloudsPlaneOffset() const { return cloudsPlaneOffset_; }
    void SetCloudsPlaneOffset(float value);
    float CloudsPlaneSize() const { return cloudsPlaneSize_; }
    void SetCloudsPlaneSize(float value);
    TGLSkyBoxStyle Style() const { return style_; }
    void SetStyle(TGLSkyBoxStyle value);

private:
    // The faces in drawing order.
    enum TFace { cFront, cBack, cTop, cBottom, cLeft, cRight, cClouds, cFaceCount };

    void SetMatName(TFace face, const std::string& value);
    // The quads of one face, with the extensions of the clamped style.
    void DrawFace(TFace face) const;

    TGLMaterialLibrary* materialLibrary_ = nullptr;
    std::array<std::string, cFaceCount> matNames_;
    float cloudsPlaneOffset_ = 0.2f;
    float cloudsPlaneSize_ = 32;
    TGLSkyBoxStyle style_ = sbsFull;
    // The faces' materials, looked up by name again only once the library's names changed.
    std::array<TGLLibMaterialLookUp, cFaceCount> lookUps_;
};

} // namespace vx
