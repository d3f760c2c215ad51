// Scene objects for content from 3D Studio files: a light with a spot target, hot spot and multiplier, a camera with
// a target position, and a free form and an actor that keep their mesh objects inside the world's component stream
// instead of reloading them from the model file. With the global switch on, the light and camera draw a small
// wire-frame symbol of themselves.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

#include <array>
#include <memory>

struct GLUquadric;

namespace vx {

// Whether 3DS lights and cameras draw their symbols; off at start, scripts may set it.
extern bool vGLFile3DSSceneObjects_RenderCameraAndLights;

class TGLFile3DSLight : public TGLLightSource {
    VX_CLASS(TGLFile3DSLight, TGLLightSource)
public:
    explicit TGLFile3DSLight(TComponent* AOwner);
    ~TGLFile3DSLight() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // A moved position or target turns SpotDirection towards the target.
    void CoordinateChanged(TGLCustomCoordinates* Sender) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TGLCoordinates3* SpotTargetPos() const { return spotTargetPos_.get(); }
    void SetSpotTargetPos(TGLCoordinates3* value) { spotTargetPos_->SetAsVector(value->AsVector()); }
    float HotSpot() const { return hotSpot_; }
    void SetHotSpot(float value) { hotSpot_ = value; }
    float Multipler() const { return multipler_; }
    void SetMultipler(float value) { multipler_ = value; }

private:
    std::unique_ptr<TGLCoordinates3> spotTargetPos_;
    float hotSpot_ = 1;
    float multipler_ = 1;
};

class TGLFile3DSCamera : public TGLCamera {
    VX_CLASS(TGLFile3DSCamera, TGLCamera)
public:
    explicit TGLFile3DSCamera(TComponent* AOwner);
    ~TGLFile3DSCamera() override;
    static void Publish(TPublisher& p);

    void CoordinateChanged(TGLCustomCoordinates* Sender) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TGLCoordinates3* CameraTargetPos() const { return targetPos_.get(); }
    void SetCameraTargetPos(TGLCoordinates3* value) { targetPos_->SetAsVector(value->AsVector()); }

private:
    struct TQuadricDeleter {
        void operator()(GLUquadric* quadric) const;
    };
    // The quadrics are made on the first draw of the symbol, when a context is current.
    void CreateQuadrics();
    void DrawReel(TRenderContextInfo& rci);

    std::unique_ptr<TGLCoordinates3> targetPos_;
    std::array<std::unique_ptr<GLUquadric, TQuadricDeleter>, 4> quadrics_;
};

// An actor whose mesh objects are stored with the world.
class TGLFile3DSActor : public TGLActor {
    VX_CLASS(TGLFile3DSActor, TGLActor)
public:
    using TGLActor::TGLActor;

protected:
    // The inherited data, then "MeshObjectsData": the mesh-object list.
    void DefineProperties(TFiler* filer) override;

private:
    void ReadMeshObjects(TStream& stream);
    void WriteMeshObjects(TStream& stream);
};

// A free form whose mesh objects are stored with the world, turned by two axis-angle rotations and scaled on its
// own before its reference matrix places the mesh.
class TGLFile3DSFreeForm : public TGLFreeForm {
    VX_CLASS(TGLFile3DSFreeForm, TGLFreeForm)
public:
    explicit TGLFile3DSFreeForm(TComponent* AOwner);
    ~TGLFile3DSFreeForm() override;
    static void Publish(TPublisher& p);

    // Any of the three rotation or scale coordinates rebuilds the rotation and scaling matrices.
    void CoordinateChanged(TGLCustomCoordinates* Sender) override;
    // Rotation and scaling stay in effect for the children; the reference matrix applies to the mesh alone.
    void BuildList(TRenderContextInfo& rci) override;
    // Through the reference and accumulated matrices, so zero before the first render.
    TVector AxisAlignedDimensionsUnscaled() override;
    TVector BarycenterAbsolutePosition() override;

    TGLCoordinates4* S_Rot3DS() const { return sRot3DS_.get(); }
    void SetS_Rot3DS(TGLCoordinates4* value) { sRot3DS_->SetVector(value->AsVector()); }
    TGLCoordinates4* Rot3DS() const { return rot3DS_.get(); }
    void SetRot3DS(TGLCoordinates4* value) { rot3DS_->SetVector(value->AsVector()); }
    TGLCoordinates4* Scale3DS() const { return scale3DS_.get(); }
    void SetScale3DS(TGLCoordinates4* value) { scale3DS_->SetVector(value->AsVector()); }

    const TMatrix& RefMatrix() const { return refMat_; }
    void SetRefMatrix(const TMatrix& value) { refMat_ = value; }
    const TMatrix& RotationMatrix() const { return rotMat_; }
    const TMatrix& ScalingMatrix() const { return scaleMat_; }
    const TMatrix& AccumulatedMatrix() const { return transfMat_; }

protected:
    // The inherited data, then "MeshObjectsData": reference matrix, the three coordinates, the mesh-object list.
    void DefineProperties(TFiler* filer) override;

private:
    void ReadMeshObjects(TStream& stream);
    void WriteMeshObjects(TStream& stream);
    // The extents of the mesh objects, each corner through reference × accumulated unless its x is infinite.
    void TransformedExtents(TAffineVector& min, TAffineVector& max);

    std::unique_ptr<TGLCoordinates4> sRot3DS_;
    std::unique_ptr<TGLCoordinates4> rot3DS_;
    std::unique_ptr<TGLCoordinates4> scale3DS_;
    TMatrix refMat_;
    TMatrix rotMat_;
    TMatrix scaleMat_;
    TMatrix transfMat_{};
};

// The unit's classes in the class registry, and out again.
void RegisterFile3DSSceneObjectClasses();
void UnregisterFile3DSSceneObjectClasses();

} // namespace vx
