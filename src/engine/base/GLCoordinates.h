// Coordinates: the change-notifying property object behind every position, direction, up vector, scale and
// similar four-float value. A style says whether the value is a 2D point, a 3D point (W = 1), a direction
// (W = 0) or unconstrained. Changes go to an owner that observes coordinates, else up the usual owner path; the
// value streams as the 16-byte binary property "Coordinates".
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/VectorTypes.h"
#include "rtl/TypInfo.h"

#include <memory>
#include <string>

namespace vx {

class TVirtualReader;
class TVirtualWriter;

enum TGLCoordinatesStyle { csPoint2D, csPoint, csVector, csUnknown };
VX_ENUM_TYPE(TGLCoordinatesStyle, "csPoint2D", "csPoint", "csVector", "csUnknown")

// While on, coordinates remember their initial value as default and are not streamed while they keep it.
extern bool vUseDefaultCoordinateSets;

class TGLCustomCoordinates : public TGLUpdateAbleObject {
    VX_CLASS(TGLCustomCoordinates, TGLUpdateAbleObject)
public:
    explicit TGLCustomCoordinates(TPersistent* aOwner) : TGLUpdateAbleObject(aOwner) {}
    // CreateInitialized.
    TGLCustomCoordinates(TPersistent* aOwner, const TVector& aValue, TGLCoordinatesStyle aStyle = csUnknown);
    ~TGLCustomCoordinates() override;

    // An observing owner hears CoordinateChanged and nothing else, whatever the update counter; other owners
    // are notified the usual way.
    void NotifyChange(TObject* Sender) override;
    // From other coordinates: copies the value without notification.
    void Assign(TPersistent* Source) override;
    // Sets the value without notification; records it as default while vUseDefaultCoordinateSets is on.
    void Initialize(const TVector& value);

    // The filer form inside an owner's own data: Integer 0, a Boolean "value differs from the recorded
    // default", then the 16 bytes when it does. Neither notifies.
    void WriteToFiler(TVirtualWriter* writer);
    void ReadFromFiler(TVirtualReader* reader);
    // The same form through a component writer and reader, inside an owner's binary data.
    void WriteToFiler(TWriter& writer);
    void ReadFromFiler(TReader& reader);

    // The operations below notify unless said otherwise.
    void Translate(const TAffineVector& translationVector);
    void Translate(const TVector& translationVector);
    void AddScaledVector(float factor, const TAffineVector& translationVector);
    void AddScaledVector(float factor, const TVector& translationVector);
    // About the axis through the origin; radians.
    void Rotate(const TAffineVector& anAxis, float anAngle);
    void Rotate(const TVector& anAxis, float anAngle);
    // x, y, z to unit length, W = 0.
    void Normalize();
    void Invert();
    void Scale(float factor);
    // Of x, y, z; no notification.
    float VectorLength() const;
    float VectorNorm() const;
    float MaxXYZ() const;
    // All four components bit for bit; no notification.
    bool Equals(const TVector& aVector) const;

    // csVector only (else the assertion error and no change).
    void SetVector(float x, float y, float z = 0);
    void SetVector(float x, float y, float z, float w);
    void SetVector(const TAffineVector& v);
    void SetVector(const TVector& v);
    // csPoint only; W becomes 1.
    void SetPoint(float x, float y, float z);
    void SetPoint(const TAffineVector& v);
    void SetPoint(const TVector& v);
    // csPoint2D only; Z and W become 0.
    void SetPoint2D(float x, float y);
    void SetPoint2D(const TVector2f& v);
    void SetPoint2D(const TAffineVector& v);
    void SetPoint2D(const TVector& v);
    // x = y = z = 0; W = 1 for csPoint, else 0.
    void SetToZero();
    // The four Singles, for direct OpenGL calls.
    float* AsAddress() { return coords_.data(); }

    TGLCoordinatesStyle Style() const { return style_; }
    void SetStyle(TGLCoordinatesStyle value) { style_ = value; }
    const TVector& AsVector() const { return coords_; }
    // Copies all four, then fixes them by style (csPoint2D: Z = W = 0, csPoint: W = 1, csVector: W = 0);
    // csUnknown raises the assertion error after the copy.
    void SetAsVector(const TVector& value);
    TAffineVector AsAffineVector() const { return TAffineVector{coords_[0], coords_[1], coords_[2]}; }
    void SetAsAffineVector(const TAffineVector& value);
    TVector2f AsPoint2D() const { return TVector2f{coords_[0], coords_[1]}; }
    void SetAsPoint2D(const TVector2f& value);
    // By style: "x;y", "x;y;z" or "x;y;z;w" with three decimals; empty for csUnknown.
    std::string AsString() const;
    void SetAsString(const std::string& value);
    const TVector& DirectVector() const { return coords_; }
    void SetDirectVector(const TVector& value) { coords_ = value; }

    float X() const { return coords_[0]; }
    float Y() const { return coords_[1]; }
    float Z() const { return coords_[2]; }
    float W() const { return coords_[3]; }
    // Each writer notifies, even when the value does not change.
    void SetX(float value) { SetCoordinate(0, value); }
    void SetY(float value) { SetCoordinate(1, value); }
    void SetZ(float value) { SetCoordinate(2, value); }
    void SetW(float value) { SetCoordinate(3, value); }
    void SetCoordinate(int Index, float Value);
    void SetByIndex(int Index, float Value) { SetCoordinate(Index, Value); }
    // Without notification.
    float DirectX() const { return coords_[0]; }
    float DirectY() const { return coords_[1]; }
    float DirectZ() const { return coords_[2]; }
    float DirectW() const { return coords_[3]; }
    void SetDirectX(float value) { coords_[0] = value; }
    void SetDirectY(float value) { coords_[1] = value; }
    void SetDirectZ(float value) { coords_[2] = value; }
    void SetDirectW(float value) { coords_[3] = value; }

protected:
    // The binary property "Coordinates": X, Y, Z, W as four little-endian Singles.
    void DefineProperties(TFiler* filer) override;

private:
    void CheckStyle(TGLCoordinatesStyle style, const char* message) const;
    bool DiffersFromDefault() const;

    TVector coords_{};
    TGLCoordinatesStyle style_ = csUnknown;
    std::unique_ptr<TVector> defaultCoords_;
};

// Coordinates publishing X and Y for the object inspector.
class TGLCoordinates2 : public TGLCustomCoordinates {
    VX_CLASS(TGLCoordinates2, TGLCustomCoordinates)
public:
    using TGLCustomCoordinates::TGLCustomCoordinates;
    static void Publish(TPublisher& p);
};

// Coordinates publishing X, Y and Z.
class TGLCoordinates3 : public TGLCustomCoordinates {
    VX_CLASS(TGLCoordinates3, TGLCustomCoordinates)
public:
    using TGLCustomCoordinates::TGLCustomCoordinates;
    static void Publish(TPublisher& p);
};

// Coordinates publishing X, Y, Z and W.
class TGLCoordinates4 : public TGLCustomCoordinates {
    VX_CLASS(TGLCoordinates4, TGLCustomCoordinates)
public:
    using TGLCustomCoordinates::TGLCustomCoordinates;
    static void Publish(TPublisher& p);
};

using TGLCoordinates = TGLCoordinates3;

// An update-able component that owns coordinates and is told which of them changed.
class TGLCoordinatesUpdateAbleComponent : public TGLUpdateAbleComponent, public IGLCoordinatesObserver {
    VX_CLASS(TGLCoordinatesUpdateAbleComponent, TGLUpdateAbleComponent)
public:
    explicit TGLCoordinatesUpdateAbleComponent(TComponent* AOwner) : TGLUpdateAbleComponent(AOwner) {}
    void CoordinateChanged(TGLCustomCoordinates* Sender) override = 0;
};

} // namespace vx
