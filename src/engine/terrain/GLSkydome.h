// Skies drawn around the camera, behind everything: the sky dome of coloured latitude bands and point stars, and
// the earth sky dome, whose colours come from a model of the sun's elevation and the air's turbidity. The dome's
// frame has Z up: latitude 90° is the zenith.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// One latitude band: from StartAngle to StopAngle (degrees), its colour going from StartColor to StopColor, cut
// into Slices around and Stacks along.
class TSkyDomeBand : public TCollectionItem {
    VX_CLASS(TSkyDomeBand, TCollectionItem)
public:
    explicit TSkyDomeBand(TCollection* collection);
    ~TSkyDomeBand() override;
    static void Publish(TPublisher& p);

    // From another band: all six properties.
    void Assign(TPersistent* Source) override;
    // "index: start° - stop°", one decimal each.
    std::string GetDisplayName() const override;
    // Nothing when both angles are equal.
    void BuildList(TRenderContextInfo& rci);

    float StartAngle() const { return startAngle_; }
    // Clamped to [-90, 90]; StopAngle is raised to it when smaller.
    void SetStartAngle(float value);
    TGLColor* StartColor() const { return startColor_.get(); }
    void SetStartColor(TGLColor* value) { startColor_->Assign(value); }
    float StopAngle() const { return stopAngle_; }
    // Clamped to [-90, 90]; StartAngle is lowered to it when larger.
    void SetStopAngle(float value);
    TGLColor* StopColor() const { return stopColor_.get(); }
    void SetStopColor(TGLColor* value) { stopColor_->Assign(value); }
    int32_t Slices() const { return slices_; }
    // At least 3.
    void SetSlices(int32_t value);
    int32_t Stacks() const { return stacks_; }
    // At least 1.
    void SetStacks(int32_t value);

private:
    void ColorChanged(TObject* Sender);
    // Tells the bands, which tell the dome.
    void Changed();

    float startAngle_ = 0;
    float stopAngle_ = 0;
    std::unique_ptr<TGLColor> startColor_;
    std::unique_ptr<TGLColor> stopColor_;
    int32_t slices_ = 12;
    int32_t stacks_ = 1;
};

class TSkyDomeBands : public TOwnedCollection {
    VX_CLASS(TSkyDomeBands, TOwnedCollection)
public:
    explicit TSkyDomeBands(TComponent* AOwner);

    TSkyDomeBand* Add() { return static_cast<TSkyDomeBand*>(TCollection::Add()); }
    TSkyDomeBand* Items(int index) const { return static_cast<TSkyDomeBand*>(TCollection::Items(index)); }
    void SetItems(int index, TSkyDomeBand* value) { Items(index)->Assign(value); }
    TSkyDomeBand* FindItemID(int ID) const { return static_cast<TSkyDomeBand*>(TCollection::FindItemID(ID)); }
    void BuildList(TRenderContextInfo& rci);
    // A structure change of the owning scene object; nothing while updating.
    void NotifyChange();

protected:
    // Bands added, removed or read change the dome too.
    void Update(TCollectionItem* Item) override;
};

// One star: right ascension and declination in degrees, magnitude and colour.
class TSkyDomeStar : public TCollectionItem {
    VX_CLASS(TSkyDomeStar, TCollectionItem)
public:
    explicit TSkyDomeStar(TCollection* collection);
    static void Publish(TPublisher& p);

    // From another star: the four properties and the cached direction.
    void Assign(TPersistent* Source) override;
    // "RA: ra / Dec: dec", one decimal each in five places.
    std::string GetDisplayName() const override;

    float RA() const { return ra_; }
    void SetRA(float value) { ra_ = value; }
    float Dec() const { return dec_; }
    void SetDec(float value) { dec_ = value; }
    float Magnitude() const { return magnitude_; }
    void SetMagnitude(float value) { magnitude_ = value; }
    TColor Color() const { return color_; }
    void SetColor(TColor value) { color_ = value; }
    // The unit direction of the star as the last drawing of the stars worked it out.
    const TAffineVector& CacheCoord() const { return cacheCoord_; }

private:
    friend class TSkyDomeStars;

    float ra_ = 0;
    float dec_ = 0;
    float magnitude_ = 0;
    TColor color_ = 0;
    TAffineVector cacheCoord_{};
};

class TSkyDomeStars : public TOwnedCollection {
    VX_CLASS(TSkyDomeStars, TOwnedCollection)
public:
    explicit TSkyDomeStars(TComponent* AOwner);

    TSkyDomeStar* Add() { return static_cast<TSkyDomeStar*>(TCollection::Add()); }
    TSkyDomeStar* Items(int index) const { return static_cast<TSkyDomeStar*>(TCollection::Items(index)); }
    void SetItems(int index, TSkyDomeStar* value) { Items(index)->Assign(value); }
    TSkyDomeStar* FindItemID(int ID) const { return static_cast<TSkyDomeStar*>(TCollection::FindItemID(ID)); }

    // The stars as smoothed, additively blended points on the unit sphere, batched by point size; with twinkle each
    // star's brightness varies at random from frame to frame.
    void BuildList(TRenderContextInfo& rci, bool twinkle);
    // nb stars of magnitude 3 and that colour, spread evenly over the sphere, or over its upper half.
    void AddRandomStars(int32_t nb, TColor color, bool limitToTopDome = false);
    // nb stars whose colour channels and magnitude are drawn between the bounds given.
    void AddRandomStars(int32_t nb, const TVector3b& ColorMin, const TVector3b& ColorMax, float Magnitude_min,
                        float Magnitude_max, bool limitToTopDome = false);
    // Appends the stars of a catalogue file of six-byte records. A file that is not a whole number of records, or
    // holds more stars than the collection can take, raises "Invalid star catalogue file" and adds none.
    void LoadStarsFile(const std::string& starsFileName);

private:
    // Appends the stars of size bytes of catalogue records; the same checks as the file.
    void LoadStarsBuffer(const std::uint8_t* data, std::size_t size);
};

enum TSkyDomeOption { sdoTwinkle };
using TSkyDomeOptions = TSet<TSkyDomeOption>;
VX_ENUM_TYPE(TSkyDomeOption, "sdoTwinkle")
VX_SET_TYPE(TSkyDomeOptions, TSkyDomeOption)

// Bands and stars around the camera's position, drawn first and without depth.
class TGLSkyDome : public TGLCameraInvariantObject {
    VX_CLASS(TGLSkyDome, TGLCameraInvariantObject)
public:
    // The horizon band from white to blue and the sky band from blue to navy; no stars.
    explicit TGLSkyDome(TComponent* AOwner);
    ~TGLSkyDome() override;
    static void Publish(TPublisher& p);

    // Bands and stars from another sky dome, then the scene object's properties.
    void Assign(TPersistent* Source) override;
    void BuildList(TRenderContextInfo& rci) override;

    TSkyDomeBands* Bands() const { return bands_.get(); }
    void SetBands(TSkyDomeBands* value);
    TSkyDomeStars* Stars() const { return stars_.get(); }
    void SetStars(TSkyDomeStars* value);
    TSkyDomeOptions Options() const { return options_; }
    // Twinkling stars are drawn anew every frame; without twinkling the dome is compiled into a display list.
    void SetOptions(TSkyDomeOptions value);

private:
    std::unique_ptr<TSkyDomeBands> bands_;
    std::unique_ptr<TSkyDomeStars> stars_;
    TSkyDomeOptions options_;
};

enum TEarthSkydomeOption { esoFadeStarsWithSun, esoRotateOnTwelveHours };
using TEarthSkydomeOptions = TSet<TEarthSkydomeOption>;
VX_ENUM_TYPE(TEarthSkydomeOption, "esoFadeStarsWithSun", "esoRotateOnTwelveHours")
VX_SET_TYPE(TEarthSkydomeOptions, TEarthSkydomeOption)

// A sky whose colours follow the sun: haze near the horizon, the sky's colour above, the sun's glow around its
// direction and night as the sun goes down; below the horizon a deep band down to the nadir.
class TGLEarthSkyDome : public TGLSkyDome {
    VX_CLASS(TGLEarthSkyDome, TGLSkyDome)
public:
    explicit TGLEarthSkyDome(TComponent* AOwner);
    ~TGLEarthSkyDome() override;
    static void Publish(TPublisher& p);

    // From another earth sky dome: sun, turbidity, the five sky colours, slices and stacks, recomputed; then the
    // sky dome's part.
    void Assign(TPersistent* Source) override;
    void BuildList(TRenderContextInfo& rci) override;
    // Works out the current sun, sky and haze colours and the turbidity factors, fades and turns the stars as the
    // extended options ask, and signals a structure change.
    void PreCalculate();
    // The colour of the direction at angle theta from the zenith (radians), gamma being 1 − the cosine of its angle
    // to the sun.
    TColorVector CalculateColor(float theta, float gamma) const;

    float SunElevation() const { return sunElevation_; }
    // Clamped to [-90, 90]; recomputes only when that changes the elevation.
    void SetSunElevation(float value);
    float Turbidity() const { return turbidity_; }
    // Clamped to [1, 120].
    void SetTurbidity(float value);
    TGLColor* SunZenithColor() const { return sunZenithColor_.get(); }
    void SetSunZenithColor(TGLColor* value);
    TGLColor* SunDawnColor() const { return sunDawnColor_.get(); }
    void SetSunDawnColor(TGLColor* value);
    TGLColor* HazeColor() const { return hazeColor_.get(); }
    void SetHazeColor(TGLColor* value);
    TGLColor* SkyColor() const { return skyColor_.get(); }
    void SetSkyColor(TGLColor* value);
    TGLColor* NightColor() const { return nightColor_.get(); }
    void SetNightColor(TGLColor* value);
    TGLColor* DeepColor() const { return deepColor_.get(); }
    // The only way a new deep colour recomputes the sky.
    void SetDeepColor(TGLColor* value);
    TEarthSkydomeOptions ExtendedOptions() const { return extendedOptions_; }
    void SetExtendedOptions(TEarthSkydomeOptions value) { extendedOptions_ = value; }
    int32_t Slices() const { return slices_; }
    // Values below 7 become 6.
    void SetSlices(int32_t value);
    int32_t Stacks() const { return stacks_; }
    // Values below 2 become 1.
    void SetStacks(int32_t value);

    // What PreCalculate worked out.
    const TColorVector& CurSunColor() const { return curSunColor_; }
    const TColorVector& CurSkyColor() const { return curSkyColor_; }
    const TColorVector& CurHazeColor() const { return curHazeColor_; }
    float CurHazeTurbidity() const { return curHazeTurbidity_; }
    float CurSunSkyTurbidity() const { return curSunSkyTurbidity_; }

    // The sky model's geometry as a frame draws it, strip after strip and fan after fan: the OpenGL primitive of
    // each run with its vertices and their colours.
    using TDomeRunEvent =
        std::function<void(GLenum mode, const TVector* vertices, const TColorVector* colors, int count)>;
    void GenerateDome(const TDomeRunEvent& emit);

protected:
    void Loaded() override;

private:
    void ColorChanged(TObject* Sender);
    void DeepColorChanged(TObject* Sender);
    // The dome's runs, drawn.
    void RenderDome();
    // The points of the ring at latitude lat (degrees) with their colours, into vertices and colors.
    void MakeRing(float lat, std::vector<TVector>& vertices, std::vector<TColorVector>& colors) const;
    // CalculateColor in two halves: the haze, which depends on the latitude alone, then the sun's glow.
    TColorVector RingHaze(float day) const;
    TColorVector SunGlow(const TColorVector& haze, float day, float gamma) const;
    void PrepareAzimuths();

    float sunElevation_ = 75;
    float turbidity_ = 15;
    std::unique_ptr<TGLColor> sunZenithColor_;
    std::unique_ptr<TGLColor> sunDawnColor_;
    std::unique_ptr<TGLColor> hazeColor_;
    std::unique_ptr<TGLColor> skyColor_;
    std::unique_ptr<TGLColor> nightColor_;
    std::unique_ptr<TGLColor> deepColor_;
    TEarthSkydomeOptions extendedOptions_;
    int32_t slices_ = 48;
    int32_t stacks_ = 24;

    TColorVector curSunColor_{};
    TColorVector curSkyColor_{};
    TColorVector curHazeColor_{};
    float curHazeTurbidity_ = 0;
    float curSunSkyTurbidity_ = 0;
    TAffineVector sunDirection_{};

    // The azimuth cosines and sines of the rings, and two rings with their colours, kept between frames.
    std::vector<float> cosTable_;
    std::vector<float> sinTable_;
    std::vector<TVector> ringA_, ringB_, deepRing_, fan_;
    std::vector<TColorVector> colorsA_, colorsB_, deepColors_, fanColors_;
    mutable std::vector<float> ringGammas_;
    bool assigningDeepColor_ = false;
};

} // namespace vx
