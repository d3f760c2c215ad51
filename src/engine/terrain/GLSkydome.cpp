/*
 * Draws a sky as a sphere of coloured rings with stars on it, scaled to just inside the far
 * clipping distance. The plain dome builds its rings from a collection of bands, each a colour
 * gradient between two latitudes. The earth dome computes its colours from the sun's elevation and
 * the turbidity: PreCalculate turns the settings into current colours and falloff factors, and
 * GenerateDome then uses them to make rings of vertices, which it hands to a callback. Changes to
 * bands, colours and settings end in StructureChanged, so that the drawing is built again. The
 * depth test is off throughout, so the order of drawing decides what is on top: dome, bands, then
 * stars.
 */
#include "engine/terrain/GLSkydome.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "engine/terrain/GLStarRecord.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vx {

namespace {

constexpr float cPi = std::numbers::pi_v<float>;

// The point of latitude lat and longitude lon (radians) on the unit sphere, Z up.
TVector SpherePoint(float lat, float lon)
{
    // The Z axis points to the zenith: latitude 0 and longitude 0 give (1, 0, 0), and latitude 90
    // gives (0, 0, 1) up to rounding.
    const float c = std::cos(lat);
    return TVector{c * std::cos(lon), c * std::sin(lon), std::sin(lat), 1};
}

// The states, matrix and depth writes a dome draws with, given back however the drawing ends. The changes bypass
// the state cache and are undone by the attribute pop, so that the cache still tells the truth afterwards, also
// when the drawing is compiled into a display list.
class TSkyDrawing {
public:
    TSkyDrawing(const TRenderContextInfo& rci, float farScale, bool alphaTestOff)
    {
        glPushMatrix();
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        // With culling off, a run shows whichever way it winds; the fans of the earth dome at the
        // zenith and the nadir wind in opposite directions.
        glDisable(GL_CULL_FACE);
        if (alphaTestOff)
            glDisable(GL_ALPHA_TEST);
        glDepthMask(GL_FALSE);
        glPolygonMode(GL_FRONT, GL_FILL);
        // The dome is built on the unit sphere, so f becomes its radius: a scale of 0.9 and a far
        // distance of 1000 give 900, which stays inside the far plane.
        const float f = farScale * rci.rcci.farClippingDistance;
        glScalef(f, f, f);
    }
    ~TSkyDrawing()
    {
        // The depth mask belongs to neither of the two attribute groups pushed, so the pop would
        // not bring it back.
        glDepthMask(GL_TRUE);
        glPopAttrib();
        glPopMatrix();
    }
    TSkyDrawing(const TSkyDrawing&) = delete;
    TSkyDrawing& operator=(const TSkyDrawing&) = delete;
};

// Has the form GenerateDome expects of its callback and passes a run straight on to GL. Each
// vertex has its own colour, so both arrays need count entries.
void EmitRun(GLenum mode, const TVector* vertices, const TColorVector* colors, int count)
{
    glBegin(mode);
    for (int i = 0; i < count; ++i) {
        glColor4fv(colors[i].data());
        glVertex4fv(vertices[i].data());
    }
    glEnd();
}

} // namespace

// ---- Bands ----

TSkyDomeBand::TSkyDomeBand(TCollection* collection) : TCollectionItem(collection)
{
    // Both colours report through ColorChanged, so editing a colour object in place rebuilds the
    // dome just as setting an angle does.
    const TNotifyEvent changed(MakeMethod<&TSkyDomeBand::ColorChanged>(this));
    startColor_ = std::make_unique<TGLColor>(this, clrBlue, changed);
    stopColor_ = std::make_unique<TGLColor>(this, clrBlue, changed);
}

TSkyDomeBand::~TSkyDomeBand() = default;

void TSkyDomeBand::Publish(TPublisher& p)
{
    using B = TSkyDomeBand;
    p.Property("StartAngle", &B::StartAngle, &B::SetStartAngle);
    p.Property("StartColor", &B::StartColor, &B::SetStartColor);
    p.Property("StopAngle", &B::StopAngle, &B::SetStopAngle);
    p.Property("StopColor", &B::StopColor, &B::SetStopColor);
    p.Property("Slices", &B::Slices, &B::SetSlices).Default(12);
    p.Property("Stacks", &B::Stacks, &B::SetStacks).Default(1);
}

void TSkyDomeBand::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TSkyDomeBand*>(Source);
    if (source == nullptr) {
        inherited::Assign(Source);
        return;
    }
    // The source already keeps the rules on angles and counts, so the fields are copied without
    // passing through the setters.
    startAngle_ = source->startAngle_;
    stopAngle_ = source->stopAngle_;
    slices_ = source->slices_;
    stacks_ = source->stacks_;
    startColor_->Assign(source->startColor_.get());
    stopColor_->Assign(source->stopColor_.get());
    Changed();
}

std::string TSkyDomeBand::GetDisplayName() const
{
    return Format("%d: %.1f\u00B0 - %.1f\u00B0", {Index(), startAngle_, stopAngle_});
}

void TSkyDomeBand::ColorChanged(TObject*)
{
    Changed();
}

// A band without a TSkyDomeBands collection has nobody to tell, and the change stays silent.
void TSkyDomeBand::Changed()
{
    if (auto* bands = dynamic_cast<TSkyDomeBands*>(Collection()))
        bands->NotifyChange();
}

// Keeps the start at or below the stop by moving the stop along: a band from 0 to 15 given a start
// of 20 becomes 20 to 20, which BuildList leaves out.
void TSkyDomeBand::SetStartAngle(float value)
{
    startAngle_ = ClampValue(value, -90, 90);
    if (stopAngle_ < startAngle_)
        stopAngle_ = startAngle_;
    Changed();
}

// The mirror of SetStartAngle: a stop of -5 on a band from 0 to 15 pulls the start down to -5 as
// well.
void TSkyDomeBand::SetStopAngle(float value)
{
    stopAngle_ = ClampValue(value, -90, 90);
    if (startAngle_ > stopAngle_)
        startAngle_ = stopAngle_;
    Changed();
}

void TSkyDomeBand::SetSlices(int32_t value)
{
    // Three slices are the fewest that enclose an area, and BuildList divides by this number.
    slices_ = std::max(value, 3);
    Changed();
}

void TSkyDomeBand::SetStacks(int32_t value)
{
    // BuildList divides by the number of stacks, so it has to be at least 1.
    stacks_ = std::max(value, 1);
    Changed();
}

// Cuts the band into rings of equal height and blends the colour by the same fraction as the
// angle. A band from 15 to 90 with four stacks has its borders at 15, 33.75, 52.5, 71.25 and 90. A
// ring that touches a pole becomes a fan around it, the others become strips.
void TSkyDomeBand::BuildList(TRenderContextInfo&)
{
    if (startAngle_ == stopAngle_)
        return;
    const TColorVector& startColor = startColor_->Color();
    const TColorVector& stopColor = stopColor_->Color();
    auto ringPoint = [this](float lat, int32_t j) {
        return SpherePoint(DegToRad(lat), static_cast<float>(j) * 2 * cPi / static_cast<float>(slices_));
    };
    for (int32_t k = 0; k < stacks_; ++k) {
        const float f0 = static_cast<float>(k) / static_cast<float>(stacks_);
        const float f1 = static_cast<float>(k + 1) / static_cast<float>(stacks_);
        const float a = Lerp(startAngle_, stopAngle_, f0);
        const float b = Lerp(startAngle_, stopAngle_, f1);
        const TColorVector ca = VectorLerp(startColor, stopColor, f0);
        const TColorVector cb = VectorLerp(startColor, stopColor, f1);
        if (a == -90) {
            glBegin(GL_TRIANGLE_FAN);
            glColor4fv(ca.data());
            glVertex3f(0, 0, -1);
            glColor4fv(cb.data());
            // Running up to and including slices_ repeats the first point, which closes the ring.
            for (int32_t j = 0; j <= slices_; ++j)
                glVertex4fv(ringPoint(b, j).data());
            glEnd();
        } else if (b != 90) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int32_t j = 0; j <= slices_; ++j) {
                glColor4fv(ca.data());
                glVertex4fv(ringPoint(a, j).data());
                glColor4fv(cb.data());
                glVertex4fv(ringPoint(b, j).data());
            }
            glEnd();
        } else {
            glBegin(GL_TRIANGLE_FAN);
            glColor4fv(cb.data());
            glVertex4f(0, 0, 1, 1);
            glColor4fv(ca.data());
            // The ring runs backward here so that this fan faces the inside of the dome like the
            // strips and the fan at the nadir.
            for (int32_t j = slices_; j >= 0; --j)
                glVertex4fv(ringPoint(a, j).data());
            glEnd();
        }
    }
}

TSkyDomeBands::TSkyDomeBands(TComponent* AOwner) : TOwnedCollection(AOwner, TSkyDomeBand::StaticClass()) {}

void TSkyDomeBands::BuildList(TRenderContextInfo& rci)
{
    // With the depth test off, a later band covers an earlier one where they overlap.
    for (int i = 0; i < Count(); ++i)
        Items(i)->BuildList(rci);
}

// Stays silent inside BeginUpdate and EndUpdate. Update calls it again when the batch ends, so
// many edits cost one rebuild.
void TSkyDomeBands::NotifyChange()
{
    if (UpdateCount() != 0)
        return;
    if (auto* owner = dynamic_cast<TGLBaseSceneObject*>(GetOwner()))
        owner->StructureChanged();
}

void TSkyDomeBands::Update(TCollectionItem* Item)
{
    inherited::Update(Item);
    NotifyChange();
}

// ---- Stars ----

TSkyDomeStar::TSkyDomeStar(TCollection* collection) : TCollectionItem(collection) {}

void TSkyDomeStar::Publish(TPublisher& p)
{
    using S = TSkyDomeStar;
    p.Property("RA", &S::RA, &S::SetRA);
    p.Property("Dec", &S::Dec, &S::SetDec);
    p.Property("Magnitude", &S::Magnitude, &S::SetMagnitude);
    p.Property("Color", &S::Color, &S::SetColor).Type("TColor");
}

void TSkyDomeStar::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TSkyDomeStar*>(Source);
    if (source == nullptr) {
        inherited::Assign(Source);
        return;
    }
    ra_ = source->ra_;
    dec_ = source->dec_;
    magnitude_ = source->magnitude_;
    color_ = source->color_;
    cacheCoord_ = source->cacheCoord_;
}

std::string TSkyDomeStar::GetDisplayName() const
{
    return Format("RA: %5.1f / Dec: %5.1f", {ra_, dec_});
}

TSkyDomeStars::TSkyDomeStars(TComponent* AOwner) : TOwnedCollection(AOwner, TSkyDomeStar::StaticClass()) {}

// First works out a point on the unit sphere for each star, then draws them as GL points, grouped
// into runs of one point size. Neighbouring stars of like size share a run and those of like
// colour share a colour call, so a sorted list needs fewer GL calls.
void TSkyDomeStars::BuildList(TRenderContextInfo&, bool twinkle)
{
    const int count = Count();
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i) {
        TSkyDomeStar* star = Items(i);
        const float dec = DegToRad(star->dec_);
        const float ra = DegToRad(star->ra_);
        const float c = std::cos(dec);
        star->cacheCoord_ = {c * std::cos(ra), c * std::sin(ra), std::sin(dec)};
    }

    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_NOTEQUAL, 0);
    glEnable(GL_BLEND);
    // The blending adds a star's light to the sky behind it, so a black star leaves no trace.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    bool batchOpen = false;
    float batchSize = 0;
    auto startBatch = [&](float size) {
        // GL accepts no change of point size between glBegin and glEnd, so an open run has to be
        // closed first.
        if (batchOpen)
            glEnd();
        glPointSize(size);
        glBegin(GL_POINTS);
        batchOpen = true;
        batchSize = size;
    };
    bool haveCode = false;
    int64_t lastCode = 0;
    bool haveColor = false;
    TColor lastColor = 0;
    TColorVector color{};
    uint32_t twinkleCounter = 0;
    auto twinkleStep = [&] {
        if ((twinkleCounter & 63) == 0) {
            // Each twinkle scales the star's colour by a random factor from 0.4 up to 1.
            const TColorVector c = VectorScale(color, static_cast<float>(0.4 + 0.6 * Random()));
            glColor4fv(c.data());
            twinkleCounter = 0;
        } else {
            ++twinkleCounter;
        }
    };
    try {
        for (int i = 0; i < count; ++i) {
            const TSkyDomeStar* star = Items(i);
            // A magnitude that is no number (scripted, or read from a stream) is drawn as a faint star.
            const double sizeCode = (4.5 - static_cast<double>(star->magnitude_)) * 10;
            // The code is the point size in tenths: magnitude 1 gives 35, so 3.5 pixels, and
            // magnitude 3 gives 15. The clamp keeps a huge magnitude within what Round can return.
            const int64_t n = std::isfinite(sizeCode) ? Round(std::clamp(sizeCode, -1e9, 1e9)) : 0;
            if (!haveCode || n != lastCode) {
                // Codes of 15 and below all share the smallest size of 1.5, so a change among them
                // does not break the run.
                if (n > 15)
                    startBatch(static_cast<float>(static_cast<double>(n) * 0.1));
                else if (!batchOpen || batchSize != 1.5f)
                    startBatch(1.5f);
                haveCode = true;
                lastCode = n;
            }
            if (!haveColor || star->color_ != lastColor) {
                color = ConvertWinColor(star->color_, 1);
                lastColor = star->color_;
                haveColor = true;
                if (twinkle) {
                    twinkleCounter = 0;
                    twinkleStep();
                } else {
                    glColor4fv(color.data());
                }
            } else if (twinkle) {
                twinkleStep();
            }
            glVertex3fv(star->cacheCoord_.data());
        }
    } catch (...) {
        // An open run must end before the attributes are popped, as GL refuses glPopAttrib inside
        // one. The error then goes on to the caller with the GL state tidied up.
        if (batchOpen)
            glEnd();
        glPointSize(1);
        glPopAttrib();
        glAlphaFunc(GL_GREATER, 0);
        throw;
    }
    if (batchOpen)
        glEnd();
    // Point size and alpha function are not part of GL_ENABLE_BIT, so the pop leaves them alone
    // and they are set by hand.
    glPointSize(1);
    glPopAttrib();
    glAlphaFunc(GL_GREATER, 0);
}

void TSkyDomeStars::AddRandomStars(int32_t nb, TColor color, bool limitToTopDome)
{
    for (int32_t i = 0; i < nb; ++i) {
        TSkyDomeStar* star = Add();
        // The sine of the declination is drawn evenly, not the angle itself, which spreads the
        // stars evenly over the sphere instead of crowding them at the poles. A value of 0.5 gives
        // 30 degrees, so half the stars of the upper dome lie below that height.
        const double r = limitToTopDome ? Random() : 2 * Random() - 1;
        star->dec_ = static_cast<float>(RadToDeg(ArcSin(static_cast<long double>(r))));
        star->ra_ = static_cast<float>(Random() * 360 - 180);
        star->color_ = color;
        star->magnitude_ = 3;
    }
}

void TSkyDomeStars::AddRandomStars(int32_t nb, const TVector3b& ColorMin, const TVector3b& ColorMax,
                                   float Magnitude_min, float Magnitude_max, bool limitToTopDome)
{
    // Takes the two limits in either order and includes both: 200 and 100 give 100 + Random(101),
    // which is 100 to 200.
    auto channel = [](uint8_t a, uint8_t b) {
        const int lo = std::min(a, b);
        const int hi = std::max(a, b);
        return static_cast<uint32_t>(lo + Random(hi - lo + 1));
    };
    for (int32_t i = 0; i < nb; ++i) {
        TSkyDomeStar* star = Add();
        const double r = limitToTopDome ? Random() : 2 * Random() - 1;
        star->dec_ = static_cast<float>(RadToDeg(ArcSin(static_cast<long double>(r))));
        star->ra_ = static_cast<float>(Random() * 360 - 180);
        const uint32_t red = channel(ColorMin[0], ColorMax[0]);
        const uint32_t green = channel(ColorMin[1], ColorMax[1]);
        const uint32_t blue = channel(ColorMin[2], ColorMax[2]);
        // TColor holds red in its lowest byte, then green, then blue.
        star->color_ = static_cast<TColor>(red | (green << 8) | (blue << 16));
        star->magnitude_ = Lerp(Magnitude_min, Magnitude_max, static_cast<float>(Random()));
    }
}

// Adds the records to the stars already present. The size is checked before the first star is
// added, so a malformed buffer leaves the collection as it was.
void TSkyDomeStars::LoadStarsBuffer(const uint8_t* data, size_t size)
{
    // The size has to be a whole number of records, and the stars present plus the new ones must
    // still fit the collection's int count.
    if (size % cStarRecordSize != 0 || size / cStarRecordSize > static_cast<size_t>(INT_MAX - Count()))
        throw Exception("Invalid star catalogue file");
    const size_t records = size / cStarRecordSize;
    // The colour of a record depends on its colour index alone and its brightness on its magnitude alone: both
    // worked out once for each of the 256 values instead of once a star, and a star's colour once for each pair
    // met.
    std::array<TVector, 256> colors;
    std::array<float, 256> alphas;
    for (int b = 0; b < 256; ++b) {
        colors[static_cast<size_t>(b)] = StarRecordColor(TGLStarRecord{0, 0, static_cast<uint8_t>(b), 0}, 3);
        alphas[static_cast<size_t>(b)] = StarRecordColor(TGLStarRecord{0, 0, 0, static_cast<uint8_t>(b)}, 3)[3];
    }
    std::vector<TColor> starColors;
    std::vector<uint8_t> known;
    // An empty buffer is valid and adds nothing, so the two large tables are not allocated for it.
    if (records > 0) {
        starColors.resize(65536);
        known.resize(65536);
    }
    for (size_t k = 0; k < records; ++k) {
        const TGLStarRecord record = ReadStarRecord(data + k * cStarRecordSize);
        TSkyDomeStar* star = Add();
        // Positions are stored in hundredths and magnitudes in tenths: 12345 becomes 123.45 and 36
        // becomes 3.6.
        star->ra_ = static_cast<float>(record.RA * 0.01);
        star->dec_ = static_cast<float>(record.Dec * 0.01);
        star->magnitude_ = static_cast<float>(record.Magnitude * 0.1);
        // Colour index and magnitude are one byte each and form a number from 0 to 65535: index 2
        // and magnitude 5 give 2 * 256 + 5 = 517.
        const size_t pair = size_t{record.ColorIndex} << 8 | record.Magnitude;
        if (known[pair] == 0) {
            const TVector& color = colors[record.ColorIndex];
            // Below a stored magnitude of 36 the colour is converted as it is; from 36 on, the
            // alpha worked out for that magnitude goes in too.
            starColors[pair] =
                record.Magnitude < 36 ? ConvertColorVector(color) : ConvertColorVector(color, alphas[record.Magnitude]);
            known[pair] = 1;
        }
        star->color_ = starColors[pair];
    }
}

void TSkyDomeStars::LoadStarsFile(const std::string& starsFileName)
{
    TFileStream file(starsFileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.Size();
    // The same test as in LoadStarsBuffer, made here before memory is taken for the whole file.
    if (size < 0 || size % cStarRecordSize != 0 || size / cStarRecordSize > INT_MAX - Count())
        throw Exception("Invalid star catalogue file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0)
        file.ReadBuffer(bytes.data(), size);
    LoadStarsBuffer(bytes.data(), bytes.size());
}

// ---- The sky dome ----

TGLSkyDome::TGLSkyDome(TComponent* AOwner)
    : TGLCameraInvariantObject(AOwner), bands_(std::make_unique<TSkyDomeBands>(this)),
      stars_(std::make_unique<TSkyDomeStars>(this))
{
    SetCamInvarianceMode(cimPosition);
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
    // The update bracket holds back the notifications of the setters below, so the two default
    // bands are reported together.
    bands_->BeginUpdate();
    TSkyDomeBand* horizon = bands_->Add();
    // Start before stop: raising the start can drag the stop along, and the stop set next then has
    // the final say.
    horizon->SetStartAngle(0);
    horizon->StartColor()->SetColor(clrWhite);
    horizon->SetStopAngle(15);
    horizon->StopColor()->SetColor(clrBlue);
    TSkyDomeBand* sky = bands_->Add();
    sky->SetStartAngle(15);
    sky->StartColor()->SetColor(clrBlue);
    sky->SetStopAngle(90);
    sky->StopColor()->SetColor(clrNavy);
    sky->SetStacks(4);
    bands_->EndUpdate();
}

TGLSkyDome::~TGLSkyDome() = default;

void TGLSkyDome::Publish(TPublisher& p)
{
    using D = TGLSkyDome;
    p.Property("Bands", &D::Bands, &D::SetBands);
    p.Property("Stars", &D::Stars, &D::SetStars);
    p.Property("Options", &D::Options, &D::SetOptions).Default(TSkyDomeOptions{}.Bits());
}

void TGLSkyDome::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLSkyDome*>(Source)) {
        bands_->Assign(source->bands_.get());
        stars_->Assign(source->stars_.get());
    }
    inherited::Assign(Source);
}

void TGLSkyDome::SetBands(TSkyDomeBands* value)
{
    bands_->Assign(value);
    StructureChanged();
}

void TGLSkyDome::SetStars(TSkyDomeStars* value)
{
    stars_->Assign(value);
    StructureChanged();
}

void TGLSkyDome::SetOptions(TSkyDomeOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    // Twinkling picks new random brightness each time the stars are drawn, which a compiled
    // display list would freeze. Without it the dome can be compiled, and DestroyHandle clears the
    // way for that.
    if (options_.Contains(sdoTwinkle)) {
        SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw});
    } else {
        SetObjectStyle(ObjectStyle() - TGLObjectStyles{osDirectDraw});
        DestroyHandle();
    }
    StructureChanged();
}

void TGLSkyDome::BuildList(TRenderContextInfo& rci)
{
    const TSkyDrawing drawing(rci, 0.9f, false);
    // The bands go first and the stars over them, as no depth test sorts them out.
    bands_->BuildList(rci);
    stars_->BuildList(rci, options_.Contains(sdoTwinkle));
}

// ---- The earth sky dome ----

TGLEarthSkyDome::TGLEarthSkyDome(TComponent* AOwner) : TGLSkyDome(AOwner)
{
    // The base constructor has just added two default bands, which would cover the computed sky.
    Bands()->Clear();
    const TNotifyEvent changed(MakeMethod<&TGLEarthSkyDome::ColorChanged>(this));
    sunZenithColor_ = std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}, changed);
    sunDawnColor_ = std::make_unique<TGLColor>(this, TColorVector{1, 0.5f, 0, 0}, changed);
    hazeColor_ = std::make_unique<TGLColor>(this, TColorVector{0.9f, 0.95f, 1, 0}, changed);
    skyColor_ = std::make_unique<TGLColor>(this, TColorVector{0.45f, 0.6f, 0.9f, 0}, changed);
    nightColor_ = std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0}, changed);
    // The deep colour enters no derived value, but the dome's display list holds it.
    deepColor_ = std::make_unique<TGLColor>(this, TColorVector{0, 0.2f, 0.4f, 0},
                                            MakeMethod<&TGLEarthSkyDome::DeepColorChanged>(this));
    PreCalculate();
}

TGLEarthSkyDome::~TGLEarthSkyDome() = default;

void TGLEarthSkyDome::Publish(TPublisher& p)
{
    using E = TGLEarthSkyDome;
    p.Property("SunElevation", &E::SunElevation, &E::SetSunElevation);
    p.Property("Turbidity", &E::Turbidity, &E::SetTurbidity);
    p.Property("SunZenithColor", &E::SunZenithColor, &E::SetSunZenithColor);
    p.Property("SunDawnColor", &E::SunDawnColor, &E::SetSunDawnColor);
    p.Property("HazeColor", &E::HazeColor, &E::SetHazeColor);
    p.Property("SkyColor", &E::SkyColor, &E::SetSkyColor);
    p.Property("NightColor", &E::NightColor, &E::SetNightColor);
    p.Property("DeepColor", &E::DeepColor, &E::SetDeepColor);
    p.Property("ExtendedOptions", &E::ExtendedOptions, &E::SetExtendedOptions).Default(TEarthSkydomeOptions{}.Bits());
    // The declared defaults are the values at creation, so that every other value is written.
    p.Property("Slices", &E::Slices, &E::SetSlices).Default(48);
    p.Property("Stacks", &E::Stacks, &E::SetStacks).Default(24);
}

void TGLEarthSkyDome::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLEarthSkyDome*>(Source)) {
        sunElevation_ = source->sunElevation_;
        turbidity_ = source->turbidity_;
        sunZenithColor_->SetDirectColor(source->sunZenithColor_->Color());
        sunDawnColor_->SetDirectColor(source->sunDawnColor_->Color());
        hazeColor_->SetDirectColor(source->hazeColor_->Color());
        skyColor_->SetDirectColor(source->skyColor_->Color());
        nightColor_->SetDirectColor(source->nightColor_->Color());
        slices_ = source->slices_;
        stacks_ = source->stacks_;
        // Runs once all the values are in place, since the derived colours depend on them
        // together.
        PreCalculate();
    }
    inherited::Assign(Source);
}

void TGLEarthSkyDome::Loaded()
{
    inherited::Loaded();
    // Stars and options may be read after the values that trigger a recalculation, so it is
    // repeated when everything has arrived.
    PreCalculate();
}

void TGLEarthSkyDome::DeepColorChanged(TObject*)
{
    if (!assigningDeepColor_)
        StructureChanged();
}

void TGLEarthSkyDome::ColorChanged(TObject*)
{
    PreCalculate();
}

void TGLEarthSkyDome::SetSunElevation(float value)
{
    // The comparison comes after the clamp, so 95 counts as no change when the sun is already at
    // 90.
    value = ClampValue(value, -90, 90);
    if (value == sunElevation_)
        return;
    sunElevation_ = value;
    PreCalculate();
}

void TGLEarthSkyDome::SetTurbidity(float value)
{
    // The upper limit of 120 keeps 121 - turbidity_ at 1 or more, so PreCalculate takes no root of
    // a negative number and the falloff factors stay below zero.
    turbidity_ = ClampValue(value, 1, 120);
    PreCalculate();
}

void TGLEarthSkyDome::SetSunZenithColor(TGLColor* value)
{
    sunZenithColor_->Assign(value);
}

void TGLEarthSkyDome::SetSunDawnColor(TGLColor* value)
{
    sunDawnColor_->Assign(value);
}

void TGLEarthSkyDome::SetHazeColor(TGLColor* value)
{
    hazeColor_->Assign(value);
}

void TGLEarthSkyDome::SetSkyColor(TGLColor* value)
{
    skyColor_->Assign(value);
}

void TGLEarthSkyDome::SetNightColor(TGLColor* value)
{
    nightColor_->Assign(value);
}

void TGLEarthSkyDome::SetDeepColor(TGLColor* value)
{
    // The recomputation below rebuilds the dome once.
    assigningDeepColor_ = true;
    try {
        deepColor_->Assign(value);
    } catch (...) {
        // The flag must not survive a failure, or later changes of the deep colour would go
        // unreported.
        assigningDeepColor_ = false;
        throw;
    }
    assigningDeepColor_ = false;
    PreCalculate();
}

void TGLEarthSkyDome::SetSlices(int32_t value)
{
    // At least 6. PrepareAzimuths works with half the number, rounded down, so 7 slices draw the
    // same dome as 6.
    slices_ = value < 7 ? 6 : value;
    StructureChanged();
}

void TGLEarthSkyDome::SetStacks(int32_t value)
{
    stacks_ = value < 2 ? 1 : value;
    StructureChanged();
}

// Derives everything that depends on the sun: its colour, the haze and sky colours, the two
// falloff factors and, if the options ask for it, the look of the stars. The angle ts is the sun's
// distance from the zenith in radians.
void TGLEarthSkyDome::PreCalculate()
{
    const float ts = DegToRad(90 - sunElevation_);
    // The blend factor is exp(-6 * elevation in radians). At the horizon it is 1 and gives the
    // dawn colour; at the zenith it is about 0.0001, which leaves the zenith colour.
    curSunColor_ =
        VectorLerp(sunZenithColor_->Color(), sunDawnColor_->Color(), static_cast<float>(std::exp(-6 * (cPi / 2 - ts))));
    // The share of the night colour: 0 when the sun is 0.5 radians from the zenith, about 0.27
    // when it is on the horizon, and growing further as it sinks.
    const float q = Power(1 - std::cos(ts - 0.5f), 2);
    curHazeColor_ = VectorLerp(hazeColor_->Color(), nightColor_->Color(), q);
    curSkyColor_ = VectorLerp(skyColor_->Color(), nightColor_->Color(), q);
    // Both factors are negative and serve as exponents in RingHaze and SunGlow. Turbidity 21 gives
    // -20 and -100, turbidity 120 gives -2 and -1, so murkier air spreads haze and glow wider.
    curHazeTurbidity_ = -2 * std::sqrt(121 - turbidity_);
    curSunSkyTurbidity_ = -(121 - turbidity_);

    // Brightness of the stars: full with the sun at or below the horizon, then falling fast. At 9
    // degrees it is 0.9 to the power 11, about 0.31, a grey of 80; at 90 degrees it is 0, and
    // black stars vanish in the additive blending.
    const float d = sunElevation_ > 0 ? Power(1 - sunElevation_ / 90, 11) : 1.0f;
    const auto grey = static_cast<uint32_t>(Round(255 * static_cast<double>(d)));
    const auto starGrey = static_cast<TColor>(grey | (grey << 8) | (grey << 16));
    TSkyDomeStars* stars = Stars();
    // The grey replaces the stars' own colours, which are not kept anywhere.
    if (extendedOptions_.Contains(esoFadeStarsWithSun))
        for (int i = 0; i < stars->Count(); ++i)
            stars->Items(i)->SetColor(starGrey);
    // The turn happens only at exactly 90 or -90. Right ascensions may grow past 360, which does
    // no harm, as they are only used through sine and cosine.
    if (extendedOptions_.Contains(esoRotateOnTwelveHours) && (sunElevation_ == 90 || sunElevation_ == -90)) {
        Roll(180);
        for (int i = 0; i < stars->Count(); ++i)
            stars->Items(i)->SetRA(stars->Items(i)->RA() + 180);
    }
    StructureChanged();
}

// Here day is the height above the horizon in radians. At 0 the haze colour is pure; with a factor
// of -20, a height of 0.1 leaves a share of exp(-2), about 0.14, and the rest is sky colour.
TColorVector TGLEarthSkyDome::RingHaze(float day) const
{
    const float haze = ClampValue(static_cast<float>(std::exp(curHazeTurbidity_ * day)), 0, 1);
    return VectorLerp(curSkyColor_, curHazeColor_, haze);
}

TColorVector TGLEarthSkyDome::SunGlow(const TColorVector& haze, float day, float gamma) const
{
    // Here gamma is 0 in the sun's direction, where 1.1 is clamped to 1 and the sun's colour is
    // pure. With a factor of -100, a gamma of 0.01 at the horizon leaves 1.1 * exp(-1), about 0.4.
    // The glow narrows with height through 1 + day.
    const float sun = ClampValue(static_cast<float>(1.1 * std::exp(curSunSkyTurbidity_ * gamma * (1 + day))), 0, 1);
    return VectorLerp(haze, curSunColor_, sun);
}

TColorVector TGLEarthSkyDome::CalculateColor(float theta, float gamma) const
{
    const float day = cPi / 2 - theta;
    return SunGlow(RingHaze(day), day, gamma);
}

// Fills the sine and cosine tables with azimuths that mirror each other about index n, where the
// sun stands at azimuth 0. They crowd toward the sun, where colours change fastest: with n = 3
// they lie at about 12.5, 52.7 and 180 degrees on each side.
void TGLEarthSkyDome::PrepareAzimuths()
{
    const int32_t n = slices_ / 2;
    cosTable_.assign(static_cast<size_t>(2 * n + 1), 0);
    sinTable_.assign(static_cast<size_t>(2 * n + 1), 0);
    for (int32_t i = 0; i < n; ++i) {
        const float f = (1 - std::sqrt(std::cos(static_cast<float>(i + 1) / static_cast<float>(n) * cPi / 2))) * cPi;
        const float c = std::cos(f);
        const float s = std::sin(f);
        cosTable_[static_cast<size_t>(n + i + 1)] = c;
        sinTable_[static_cast<size_t>(n + i + 1)] = s;
        cosTable_[static_cast<size_t>(n - i - 1)] = c;
        sinTable_[static_cast<size_t>(n - i - 1)] = -s;
    }
    cosTable_[static_cast<size_t>(n)] = 1;
    sinTable_[static_cast<size_t>(n)] = 0;
    // The two ends are the same point opposite the sun, which closes the ring. They are set by
    // hand because the cosine of pi / 2 can come out just below zero in a float, and its root
    // would be no number.
    cosTable_[0] = -1;
    sinTable_[0] = 0;
    cosTable_[static_cast<size_t>(2 * n)] = -1;
    sinTable_[static_cast<size_t>(2 * n)] = 0;
}

// Computes the points and colours of the ring at one latitude. PrepareAzimuths must have run and
// sunDirection_ must be set, since the size of the tables decides the number of points.
void TGLEarthSkyDome::MakeRing(float lat, std::vector<TVector>& vertices, std::vector<TColorVector>& colors) const
{
    const size_t count = cosTable_.size();
    vertices.resize(count);
    colors.resize(count);
    const float rad = DegToRad(lat);
    const float c = std::cos(rad);
    const float s = std::sin(rad);
    // The haze is the ring's own; the azimuths mirror each other about the sun's, so the second half of the ring
    // mostly meets the angles of the first again and takes their colours (the sun's glow is a function of the angle
    // alone within a ring).
    const float theta = DegToRad(90 - lat);
    const float day = cPi / 2 - theta;
    const TColorVector haze = RingHaze(day);
    std::vector<float>& gammas = ringGammas_;
    gammas.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const TVector v{c * cosTable_[i], c * sinTable_[i], s, 1};
        vertices[i] = v;
        const float cosine = v[0] * sunDirection_[0] + v[1] * sunDirection_[1] + v[2] * sunDirection_[2];
        // The value is 0 toward the sun, 1 at a right angle to it and 2 opposite.
        const float gamma = 1 - cosine;
        gammas[i] = gamma;
        const size_t mirror = count - 1 - i;
        // Only the second half of the ring finds a mirror with a smaller index: of 49 points,
        // number 30 looks at number 18. The comparison is bit for bit, so a colour is reused only
        // where SunGlow would return the same one.
        if (mirror < i && std::memcmp(&gammas[mirror], &gamma, sizeof gamma) == 0)
            colors[i] = colors[mirror];
        else
            colors[i] = SunGlow(haze, day, gamma);
    }
}

// Walks up from latitude 1 to the zenith, handing each band to emit as a strip and the last one as
// a fan, then closes the dome below with the deep band. It draws nothing itself, so another
// callback could collect the same vertices.
void TGLEarthSkyDome::GenerateDome(const TDomeRunEvent& emit)
{
    const float ts = DegToRad(90 - sunElevation_);
    // The sun always stands at azimuth 0, so its y is 0; the symmetry MakeRing uses depends on
    // that.
    sunDirection_ = {std::sin(ts), 0, std::cos(ts)};
    PrepareAzimuths();
    const int count = static_cast<int>(cosTable_.size());

    // Band after band from 1° up to the zenith; each ring is worked out once and serves both bands it borders.
    const float d = sunElevation_ / 90;
    const int32_t h = stacks_ / 2;
    float t0 = 0;
    MakeRing(Lerp(1, 90, t0), ringA_, colorsA_);
    // A copy is needed, since ringA_ is overwritten on the way up and the deep band at the end
    // starts from this first ring.
    deepRing_ = ringA_;
    deepColors_ = colorsA_;
    // The bands end at the zenith: an odd number of crowded stacks would take the last one past it.
    for (int32_t i = 0; i < stacks_ && t0 < 1; ++i) {
        float t1;
        // With fewer than four stacks the crowding around the sun's elevation has no stack above it to spread.
        if (d > 0 && h > 1) {
            // The borders crowd around the sun's height d. With 8 stacks and d = 0.5 they rise
            // through 0.219, 0.375 and 0.469 to 0.5, then go on through 0.556 and 0.722 to 1.
            if (i < h) {
                const float u = static_cast<float>(h - i) / static_cast<float>(h);
                t1 = d - d * u * u;
            } else {
                const float u = static_cast<float>(i - h) / static_cast<float>(h - 1);
                t1 = d + u * u * (1 - d);
            }
        } else {
            // With the sun at or below the horizon, or with few stacks, the bands are equally
            // high.
            t1 = static_cast<float>(i + 1) / static_cast<float>(stacks_);
        }
        t1 = std::min(t1, 1.0f);
        const float lat2 = Lerp(1, 90, t1);
        if (lat2 != 90) {
            MakeRing(lat2, ringB_, colorsB_);
            fan_.resize(static_cast<size_t>(2 * count));
            fanColors_.resize(static_cast<size_t>(2 * count));
            for (int k = 0; k < count; ++k) {
                // Lower and upper points alternate, as a triangle strip needs them, which makes 2
                // * count vertices.
                fan_[static_cast<size_t>(2 * k)] = ringA_[static_cast<size_t>(k)];
                fanColors_[static_cast<size_t>(2 * k)] = colorsA_[static_cast<size_t>(k)];
                fan_[static_cast<size_t>(2 * k + 1)] = ringB_[static_cast<size_t>(k)];
                fanColors_[static_cast<size_t>(2 * k + 1)] = colorsB_[static_cast<size_t>(k)];
            }
            // The callback has to use or copy the arrays before it returns, because the next band
            // refills them.
            emit(GL_TRIANGLE_STRIP, fan_.data(), fanColors_.data(), 2 * count);
            // The upper ring becomes the lower one of the next band; swapping avoids both a copy
            // and a second calculation.
            std::swap(ringA_, ringB_);
            std::swap(colorsA_, colorsB_);
        } else {
            const TVector zenith{0, 0, 1, 1};
            fan_.assign(1, zenith);
            // The zenith is (0, 0, 1), so its dot product with the sun's direction is simply the z
            // part.
            fanColors_.assign(1, CalculateColor(0, 1 - sunDirection_[2]));
            fan_.insert(fan_.end(), ringA_.begin(), ringA_.end());
            fanColors_.insert(fanColors_.end(), colorsA_.begin(), colorsA_.end());
            emit(GL_TRIANGLE_FAN, fan_.data(), fanColors_.data(), count + 1);
        }
        t0 = t1;
    }

    // The deep band, from the nadir up to the first ring.
    fan_.assign(1, TVector{0, 0, -1, 1});
    // The colour runs from the deep colour at the nadir to that of the first ring at latitude 1,
    // so the two parts of the dome meet without a seam.
    fanColors_.assign(1, deepColor_->Color());
    fan_.insert(fan_.end(), deepRing_.begin(), deepRing_.end());
    fanColors_.insert(fanColors_.end(), deepColors_.begin(), deepColors_.end());
    emit(GL_TRIANGLE_FAN, fan_.data(), fanColors_.data(), count + 1);
}

void TGLEarthSkyDome::RenderDome()
{
    GenerateDome(EmitRun);
}

void TGLEarthSkyDome::BuildList(TRenderContextInfo& rci)
{
    // The alpha test goes off because the dome's default sky, haze and night colours have alpha 0,
    // and a test for alpha greater than 0 would discard them.
    const TSkyDrawing drawing(rci, 0.95f, true);
    RenderDome();
    // Bands added by the user lie over the computed sky, and the stars over both.
    Bands()->BuildList(rci);
    Stars()->BuildList(rci, Options().Contains(sdoTwinkle));
}

// ---- Unit start-up ----

void GLSkydomeInitialization()
{
    RegisterClass(TGLSkyDome::StaticClass());
    RegisterClass(TGLEarthSkyDome::StaticClass());
}

void GLSkydomeFinalization()
{
    UnRegisterClass(TGLEarthSkyDome::StaticClass());
    UnRegisterClass(TGLSkyDome::StaticClass());
}

} // namespace vx
