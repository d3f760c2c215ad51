// The sky dome's bands and stars, the star catalogue and its colours, and the earth sky dome's sky model, without a
// window: setters, the calls the drawing makes (through the recording OpenGL stand-in), the stars file and the
// stored form.
#include "engine/terrain/GLSkyBox.h"
#include "engine/terrain/GLSkydome.h"
#include "engine/terrain/GLStarRecord.h"

#include "engine/objects/GLObjects.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/System.h"
#include "support/GLStub.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;

// Counts the structure changes the dome is told of.
template <class T> class TCounting : public T {
public:
    explicit TCounting(TComponent* owner) : T(owner) {}
    // Counts first and then forwards, so the dome still reacts to each change as it does outside
    // the tests. Calls made while T's own constructor runs do not arrive here, since virtual calls
    // then stop at T, so a new object starts from zero.
    void StructureChanged() override
    {
        ++structureChanges;
        T::StructureChanged();
    }
    // The tests set this back to zero, or note its value, right before the step they measure, so
    // that set-up calls do not blur the count.
    int structureChanges = 0;
};

void RecordVertex3fv(const GLfloat* v)
{
    TGLStub::Instance()->Record(TGLStub::Call("glVertex3fv", TGLStub::Floats(v, 3)));
}
void RecordVertex4fv(const GLfloat* v)
{
    TGLStub::Instance()->Record(TGLStub::Call("glVertex4fv", TGLStub::Floats(v, 4)));
}
void RecordColor4fv(const GLfloat* v)
{
    TGLStub::Instance()->Record(TGLStub::Call("glColor4fv", TGLStub::Floats(v, 4)));
}

// The recording stand-in with the vertex and colour calls logged with their values.
class TRecordingGL {
public:
    // Replaces the three pointer-taking entry points before anything is drawn. The closing Clear
    // leaves an empty log, so what a test finds there comes from its own drawing.
    TRecordingGL()
    {
        stub.Override("glVertex3fv", reinterpret_cast<void*>(&RecordVertex3fv));
        stub.Override("glVertex4fv", reinterpret_cast<void*>(&RecordVertex4fv));
        stub.Override("glColor4fv", reinterpret_cast<void*>(&RecordColor4fv));
        stub.Clear();
    }
    // The calls whose name starts with one of the prefixes, in order.
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) const
    {
        // A call is added once for each prefix it matches, so the prefixes of one list must not
        // overlap: "glVertex" next to "glVertex3fv" would log a vertex twice. A short prefix
        // gathers variants, as "glVertex" takes glVertex3f, glVertex4f and the fv forms.
        std::vector<std::string> calls;
        for (const std::string& call : stub.Calls())
            for (const char* prefix : prefixes)
                if (call.rfind(prefix, 0) == 0)
                    calls.push_back(call);
        return calls;
    }
    // Public, so that tests can clear the log between two drawings or look at the unfiltered
    // calls.
    TGLStub stub;
};

// Builds the text through the same Call and Floats as RecordColor4fv, which is what allows an
// expected colour and a logged one to be compared as plain strings.
std::string C4(const TColorVector& c)
{
    return TGLStub::Call("glColor4fv", TGLStub::Floats(c.data(), 4));
}

// ---- Bands ----

TEST(SkyDomeBands, AnglesClampAndPushTheOtherAngleAndEveryChangeReachesTheDome)
{
    TCounting<TGLSkyDome> dome(nullptr);
    TSkyDomeBand* band = dome.Bands()->Add();
    band->SetStopAngle(10);
    // Adding the band and giving it a first angle is set-up, so the count starts after it.
    dome.structureChanges = 0;
    // setStart picks which of the two angles gets the value; both angles are then checked, as the
    // untouched one may have been pushed.
    struct TCase {
        const char* what;
        float start, stop;
        bool setStart;
        float value;
        float wantStart, wantStop;
    };
    for (const TCase& c : {TCase{"start above stop raises stop", 0, 10, true, 20, 20, 20},
                           TCase{"stop below start lowers start", 0, 10, false, -5, -5, -5},
                           TCase{"start clamped to 90", 0, 10, true, 120, 90, 90},
                           TCase{"stop clamped to -90", 0, 10, false, -100, -90, -90},
                           TCase{"start within the band", 0, 10, true, 5, 5, 10}}) {
        // Start goes first and stop second, which leads back to 0 and 10 from whatever the last
        // case left. After -90/-90, start 0 pushes stop up to 0 and stop 10 then lifts it; after
        // 90/90, start simply drops to 0 and stop follows to 10.
        band->SetStartAngle(c.start);
        band->SetStopAngle(c.stop);
        if (c.setStart)
            band->SetStartAngle(c.value);
        else
            band->SetStopAngle(c.value);
        EXPECT_EQ(band->StartAngle(), c.wantStart) << c.what;
        EXPECT_EQ(band->StopAngle(), c.wantStop) << c.what;
    }
    // Three slices are the fewest that enclose an area, so 2 and -4 both end as 3, while 3 and 20
    // are kept.
    for (const auto& [value, want] : std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {-4, 3}, {3, 3}, {20, 20}}) {
        band->SetSlices(value);
        EXPECT_EQ(band->Slices(), want) << value;
    }
    for (const auto& [value, want] : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {-1, 1}, {1, 1}, {7, 7}}) {
        band->SetStacks(value);
        EXPECT_EQ(band->Stacks(), want) << value;
    }
    const int beforeColour = dome.structureChanges;
    // The loops make 5 * 3 + 4 + 4 = 23 setter calls. A lower bound of 18 leaves open whether a
    // call that stores the value already there is reported.
    EXPECT_GE(beforeColour, 18) << "angles, slices and stacks";
    band->StopColor()->SetColor(clrRed);
    EXPECT_EQ(dome.structureChanges, beforeColour + 1) << "a colour change";
    // The index is read before the band goes; the band pointer must not be used after this. The
    // count is still held against the same baseline, so the colour change and the removal add up
    // to two.
    dome.Bands()->Delete(band->Index());
    EXPECT_EQ(dome.structureChanges, beforeColour + 2) << "a band removed";
}

TEST(SkyDomeBands, ABandOfEqualAnglesDrawsNothing)
{
    TGLSkyDome dome(nullptr);
    TSkyDomeBand* band = dome.Bands()->Add();
    band->SetStopAngle(10);
    // Raising start to 20 pushes stop from 10 to 20 as well, which gives the band of zero height
    // that this test needs.
    band->SetStartAngle(20);
    TRecordingGL gl;
    TRenderContextInfo rci;
    band->BuildList(rci);
    // Looks at the whole log and not at a filtered part, so even an empty glBegin and glEnd pair
    // or a lone state change would fail.
    EXPECT_THAT(gl.stub.Calls(), testing::IsEmpty());
}

// A logged call: its name and the numbers of its arguments.
struct TLoggedCall {
    std::string name;
    std::vector<float> values;
};

// Turns logged text back into numbers, so that vertices which come out of sines and cosines can be
// compared with a tolerance instead of letter by letter.
std::vector<TLoggedCall> Parsed(const std::vector<std::string>& calls)
{
    std::vector<TLoggedCall> parsed;
    for (const std::string& call : calls) {
        TLoggedCall c;
        c.name = call.substr(0, call.find('('));
        // Scanning starts behind the name, otherwise the 3 of glVertex3f would be taken for an
        // argument.
        const char* p = call.c_str() + c.name.size();
        while (*p != 0) {
            char* end = nullptr;
            // strtof leaves end at p when no number starts there. In "([1, 0, 0])" the bracket
            // characters are stepped over one at a time, then 1 is read and p jumps to the comma;
            // the blank after a comma is skipped by strtof itself.
            const float v = std::strtof(p, &end);
            if (end != p) {
                c.values.push_back(v);
                p = end;
            } else {
                // Without this step a bracket or comma would hold the loop in place for ever.
                ++p;
            }
        }
        parsed.push_back(c);
    }
    return parsed;
}

// Compares names exactly and arguments within 1e-6. The ASSERT macros need a function returning
// void, and a failing one leaves only this helper, so the calling test goes on.
void ExpectCalls(const std::vector<TLoggedCall>& actual, const std::vector<TLoggedCall>& want)
{
    // The lengths must agree before the loop, because it indexes both lists by the size of the
    // expected one; the same holds for the values of each call below.
    ASSERT_EQ(actual.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(actual[i].name, want[i].name) << i;
        ASSERT_EQ(actual[i].values.size(), want[i].values.size()) << i << " " << want[i].name;
        for (size_t k = 0; k < want[i].values.size(); ++k)
            EXPECT_NEAR(actual[i].values[k], want[i].values[k], 1e-6) << i << " " << want[i].name << " " << k;
    }
}

TEST(SkyDomeBands, FansCloseThePolesAndStripsJoinTheRingsBetween)
{
    TGLSkyDome dome(nullptr);
    // A new dome brings its own bands, so they are removed to leave the one under test.
    dome.Bands()->Clear();
    TSkyDomeBand* band = dome.Bands()->Add();
    band->SetStopAngle(90);
    band->SetStartAngle(-90);
    // Four slices put the ring's points on the axes, so the expected coordinates are plain 0, 1
    // and -1.
    band->SetSlices(4);
    // Two stacks over 180° leave a single ring, at the equator. Each stack touches a pole, so two
    // fans and no strip are expected, and the ring's colour lies halfway from black to white, 0.5.
    band->SetStacks(2);
    band->StartColor()->SetColor(clrBlack);
    band->StopColor()->SetColor(clrWhite);
    TRecordingGL gl;
    TRenderContextInfo rci;
    band->BuildList(rci);
    // A float because the parser stores arguments as floats, the mode of glBegin included.
    const float fan = GL_TRIANGLE_FAN;
    // From the nadir to the equator in black to grey, then from the zenith in white back to the equator, the ring
    // walked the other way round.
    ExpectCalls(Parsed(gl.Calls({"glBegin", "glEnd", "glColor", "glVertex"})), {{"glBegin", {fan}},
                                                                                {"glColor4fv", {0, 0, 0, 1}},
                                                                                {"glVertex3f", {0, 0, -1}},
                                                                                {"glColor4fv", {0.5f, 0.5f, 0.5f, 1}},
                                                                                {"glVertex4fv", {1, 0, 0, 1}},
                                                                                {"glVertex4fv", {0, 1, 0, 1}},
                                                                                {"glVertex4fv", {-1, 0, 0, 1}},
                                                                                {"glVertex4fv", {0, -1, 0, 1}},
                                                                                {"glVertex4fv", {1, 0, 0, 1}},
                                                                                {"glEnd", {}},
                                                                                {"glBegin", {fan}},
                                                                                {"glColor4fv", {1, 1, 1, 1}},
                                                                                {"glVertex4f", {0, 0, 1, 1}},
                                                                                {"glColor4fv", {0.5f, 0.5f, 0.5f, 1}},
                                                                                {"glVertex4fv", {1, 0, 0, 1}},
                                                                                {"glVertex4fv", {0, -1, 0, 1}},
                                                                                {"glVertex4fv", {-1, 0, 0, 1}},
                                                                                {"glVertex4fv", {0, 1, 0, 1}},
                                                                                {"glVertex4fv", {1, 0, 0, 1}},
                                                                                {"glEnd", {}}});

    // A band off the poles is one strip a stack, each slice edge from the lower ring in the start colour to the
    // upper in the stop colour.
    band->SetStartAngle(0);
    band->SetStopAngle(45);
    band->SetStacks(1);
    // Drops the calls of the first drawing; otherwise the comparison below would see both bands.
    gl.stub.Clear();
    band->BuildList(rci);
    // Sine and cosine of 45° are both sqrt(0.5), so the upper ring has this value as its radius
    // and as its height.
    const float h = std::sqrt(0.5f);
    std::vector<TLoggedCall> want{{"glBegin", {float(GL_TRIANGLE_STRIP)}}};
    // Five points for four slices: the first is repeated at the end to close the strip.
    const float ring[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (const auto& [x, y] : ring) {
        // A vertex takes the colour current at its call, so each colour has to come before its
        // vertex, and the two alternate between the lower and the upper ring.
        want.push_back({"glColor4fv", {0, 0, 0, 1}});
        want.push_back({"glVertex4fv", {x, y, 0, 1}});
        want.push_back({"glColor4fv", {1, 1, 1, 1}});
        want.push_back({"glVertex4fv", {h * x, h * y, h, 1}});
    }
    want.push_back({"glEnd", {}});
    ExpectCalls(Parsed(gl.Calls({"glBegin", "glEnd", "glColor", "glVertex"})), want);
}

TEST(SkyDomeNames, DisplayNamesUseAPointAndADegreeSignWhateverTheLocale)
{
    TGLSkyDome dome(nullptr);
    TSkyDomeStar* star = dome.Stars()->Add();
    star->SetRA(12.34f);
    star->SetDec(-45.67f);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // Under the German locale the C library prints a decimal comma, which is what the names must
    // not pick up. If the locale is missing, setlocale returns null and changes nothing, so the
    // result is kept and checked below.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string band = dome.Bands()->Items(1)->GetDisplayName();
    const std::string starName = star->GetDisplayName();
    // Put back before the first expectation, so that the process-wide locale does not leak into
    // the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(comma) << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";
    // The two bytes are the degree sign in UTF-8. A hex escape in C++ swallows every hex digit
    // that follows, so the blank or the closing quote after B0 matters.
    EXPECT_EQ(band, "1: 15.0\xC2\xB0 - 90.0\xC2\xB0");
    // One decimal, rounded, in five characters: 12.34 becomes 12.3 with a blank in front, and
    // -45.67 becomes -45.7 and fills the width.
    EXPECT_EQ(starName, "RA:  12.3 / Dec: -45.7");
}

// ---- Stars ----

TEST(SkyDomeStars, PointSizesBatchByMagnitudeAndColoursChangeOnlyWithTheStar)
{
    TGLSkyDome dome(nullptr);
    // The five stars lie on the axes and are ordered so that colour and size change at different
    // places, which shows the two being tracked apart from each other.
    struct TStar {
        float ra, dec, magnitude;
        TColor color;
    };
    for (const TStar& s : {TStar{0, 0, 2.5f, clRed}, TStar{90, 0, 3.5f, clRed}, TStar{0, 90, 3.6f, clLime},
                           TStar{180, 0, 3.0f, clLime}, TStar{0, -90, 1.0f, clLime}}) {
        TSkyDomeStar* star = dome.Stars()->Add();
        star->SetRA(s.ra);
        star->SetDec(s.dec);
        star->SetMagnitude(s.magnitude);
        star->SetColor(s.color);
    }
    TRecordingGL gl;
    TRenderContextInfo rci;
    dome.Stars()->BuildList(rci, false);
    // The first star's cosines and sines of 0 are exact, so its vertex can be written out. The
    // others are taken from the star's cached direction, because the cosine of 90° in floating
    // point is not exactly zero and the strings must match to the last digit.
    const float v0[3] = {1, 0, 0};
    auto vertex = [](const TSkyDomeStar* star) {
        return TGLStub::Call("glVertex3fv", TGLStub::Floats(star->CacheCoord().data(), 3));
    };
    // 2.5 gives code 20 (size 2); 3.5 and 3.6 give 10 and 9, 3.0 gives 15: one batch of 1.5; 1.0 gives 35.
    const std::vector<std::string> want{
        TGLStub::Call("glPointSize", 2.0f),
        TGLStub::Call("glBegin", GL_POINTS),
        C4({1, 0, 0, 1}),
        TGLStub::Call("glVertex3fv", TGLStub::Floats(v0, 3)),
        TGLStub::Call("glEnd"),
        TGLStub::Call("glPointSize", 1.5f),
        TGLStub::Call("glBegin", GL_POINTS),
        vertex(dome.Stars()->Items(1)),
        C4({0, 1, 0, 1}),
        vertex(dome.Stars()->Items(2)),
        vertex(dome.Stars()->Items(3)),
        TGLStub::Call("glEnd"),
        TGLStub::Call("glPointSize", 3.5f),
        TGLStub::Call("glBegin", GL_POINTS),
        vertex(dome.Stars()->Items(4)),
        TGLStub::Call("glEnd"),
        TGLStub::Call("glPointSize", 1.0f),
    };
    // Checks the full order of calls. For these stars the code equals 45 - 10 * magnitude and the
    // size is a tenth of it, not less than 1.5. Red is sent once for stars 0 and 1 and lime once
    // for 2 to 4, across the batch borders; the last call sets the point size back to 1.
    EXPECT_EQ(gl.Calls({"glPointSize", "glBegin", "glEnd", "glColor", "glVertex"}), want);
    // The cached directions, Z up.
    for (const auto& [index, x, y, z] :
         std::vector<std::tuple<int, float, float, float>>{{1, 0, 1, 0}, {2, 0, 0, 1}, {3, -1, 0, 0}, {4, 0, 0, -1}}) {
        // Right ascension turns around Z and declination lifts towards it: 90° of the first gives
        // +Y, 90° of the second gives +Z.
        const TAffineVector& d = dome.Stars()->Items(index)->CacheCoord();
        EXPECT_NEAR(d[0], x, 1e-6) << index;
        EXPECT_NEAR(d[1], y, 1e-6) << index;
        EXPECT_NEAR(d[2], z, 1e-6) << index;
    }
    // The blending and alpha test around the points, handed back after.
    const std::vector<std::string> states =
        gl.Calls({"glEnable", "glAlphaFunc", "glBlendFunc", "glPushAttrib", "glPopAttrib"});
    // GL_ENABLE_BIT saves the enable flags but not the alpha function, which is why glAlphaFunc is
    // called once more after glPopAttrib.
    const std::vector<std::string> wantStates{
        TGLStub::Call("glPushAttrib", GL_ENABLE_BIT),
        TGLStub::Call("glEnable", GL_POINT_SMOOTH),
        TGLStub::Call("glEnable", GL_ALPHA_TEST),
        TGLStub::Call("glAlphaFunc", GL_NOTEQUAL, 0.0f),
        TGLStub::Call("glEnable", GL_BLEND),
        TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE),
        TGLStub::Call("glPopAttrib"),
        TGLStub::Call("glAlphaFunc", GL_GREATER, 0.0f),
    };
    EXPECT_EQ(states, wantStates);

    gl.stub.Clear();
    dome.Stars()->Clear();
    dome.Stars()->BuildList(rci, false);
    EXPECT_THAT(gl.stub.Calls(), testing::IsEmpty()) << "nothing without stars";
}

TEST(SkyDomeStars, TwinklingGivesEveryStarItsOwnBrightnessFromOneDrawEach)
{
    TGLSkyDome dome(nullptr);
    dome.Stars()->AddRandomStars(40, clWhite);
    // One star of another colour in the middle shows that twinkling scales a star's own colour and
    // does not replace it.
    dome.Stars()->Items(20)->SetColor(clBlue);
    TRecordingGL gl;
    TRenderContextInfo rci;
    // Seeded after the stars are made, because AddRandomStars draws from the same generator.
    // Seeding alike and drawing 40 times by hand must then end at the seed that the drawing left
    // behind.
    RandSeed = 4242;
    dome.Stars()->BuildList(rci, true);
    const uint32_t after = RandSeed;
    RandSeed = 4242;
    for (int i = 0; i < 40; ++i)
        Random();
    EXPECT_EQ(after, RandSeed) << "one draw a star";
    const std::vector<std::string> colours = gl.Calls({"glColor4fv"});
    // Forty colours although 39 stars share white: with twinkling each star needs a colour call of
    // its own. The size is asserted first because the loop takes star 20 by position.
    ASSERT_EQ(colours.size(), 40u);
    for (size_t i = 0; i < colours.size(); ++i) {
        float r = 0, g = 0, b = 0, a = 0;
        // All four numbers must be read, otherwise the checks below would run on the zeros set
        // above.
        ASSERT_EQ(std::sscanf(colours[i].c_str(), "glColor4fv([%f, %f, %f, %f])", &r, &g, &b, &a), 4) << colours[i];
        // The blue star has no red, so its factor is read from the blue channel; for a white star
        // any channel would do.
        const float factor = i == 20 ? b : r;
        EXPECT_GE(factor, 0.4f) << i;
        EXPECT_LT(factor, 1.0f) << i;
        EXPECT_EQ(a, factor) << i;
        if (i == 20) {
            EXPECT_EQ(r, 0) << "the blue star keeps its hue";
        } else {
            EXPECT_TRUE(r == g && g == b) << colours[i];
        }
        if (i > 0) {
            // Neighbours must differ, so one factor shared by all the stars would fail here.
            EXPECT_NE(colours[i], colours[i - 1]) << i;
        }
    }
}

TEST(SkyDomeStars, RandomStarsSpreadEvenlyOverTheSphereOrItsUpperHalf)
{
    TGLSkyDome dome(nullptr);
    // A fixed seed gives the same stars on each run, so the statistical bounds below either hold
    // or fail for good and do not flicker.
    RandSeed = 7;
    dome.Stars()->AddRandomStars(2000, clYellow, true);
    dome.Stars()->AddRandomStars(2000, clAqua);
    double upper = 0, all = 0;
    int below = 0;
    for (int i = 0; i < 4000; ++i) {
        const TSkyDomeStar* star = dome.Stars()->Items(i);
        EXPECT_GE(star->RA(), -180);
        EXPECT_LT(star->RA(), 180);
        EXPECT_EQ(star->Magnitude(), 3);
        EXPECT_EQ(star->Color(), i < 2000 ? clYellow : clAqua);
        // The area of a sphere between two latitudes goes with the difference of their sines, so
        // an even spread has an even sine.
        const double s = std::sin(DegToRad(star->Dec()));
        if (i < 2000) {
            EXPECT_GE(star->Dec(), 0);
            upper += s;
        } else {
            all += s;
            below += star->Dec() < 0 ? 1 : 0;
        }
    }
    // Even over the sphere: the sine of the declination is uniform.
    EXPECT_NEAR(upper / 2000, 0.5, 0.03);
    // Over both halves the sines cancel out. Had the angle itself been drawn evenly, the mean for
    // the upper half would be 2 / pi, about 0.64, outside the 0.5 ± 0.03 allowed above.
    EXPECT_NEAR(all / 2000, 0, 0.05);
    // Half of 2000 stars should lie below the horizon; the spread of such a count is about
    // sqrt(500) = 22, so 100 is a wide margin.
    EXPECT_NEAR(below, 1000, 100);

    dome.Stars()->Clear();
    // This overload takes a lowest and a highest colour, a magnitude range and the flag for the
    // upper half. Green has 20 at both ends, so it must come out as exactly 20.
    dome.Stars()->AddRandomStars(500, TVector3b{10, 20, 30}, TVector3b{12, 20, 40}, 1, 2, true);
    for (int i = 0; i < 500; ++i) {
        const TSkyDomeStar* star = dome.Stars()->Items(i);
        // TColor keeps red in the lowest byte, then green, then blue; the unsigned type keeps the
        // shifts and comparisons free of signs.
        const uint32_t c = static_cast<uint32_t>(star->Color());
        EXPECT_THAT(c & 255, testing::AllOf(testing::Ge(10u), testing::Le(12u)));
        EXPECT_EQ((c >> 8) & 255, 20u);
        EXPECT_THAT((c >> 16) & 255, testing::AllOf(testing::Ge(30u), testing::Le(40u)));
        EXPECT_THAT(star->Magnitude(), testing::AllOf(testing::Ge(1.0f), testing::Le(2.0f)));
        EXPECT_GE(star->Dec(), 0);
    }
}

// ---- Star records and the catalogue file ----

TEST(StarRecords, ColourFollowsTheColourIndexAndAlphaTheMagnitude)
{
    // Between the limits the channels are interpolated. Byte 40 is b = -10, halfway from -35 to
    // 15, so red goes from 0.7 to 0.85. Byte 74 is b = 24, a fifth of the way from 15 to 60, so
    // blue falls from 1 to 0.94. Byte 140 is b = 90, two fifths of the way from 60 to 135, so
    // green falls from 1 to 0.92.
    struct TCase {
        uint8_t colorIndex;
        TVector rgb;
    };
    // b = byte - 50: below -35 bluish white, then towards white by -35 … 15, yellowish white by 60, orange by 135.
    for (const TCase& c : {TCase{10, {0.7f, 0.8f, 1, 0}}, TCase{14, {0.7f, 0.8f, 1, 0}}, TCase{15, {0.7f, 0.8f, 1, 0}},
                           TCase{40, {0.85f, 0.9f, 1, 0}}, TCase{65, {1, 1, 1, 0}}, TCase{74, {1, 1, 0.94f, 0}},
                           TCase{110, {1, 1, 0.7f, 0}}, TCase{140, {1, 0.92f, 0.7f, 0}}, TCase{185, {1, 0.8f, 0.7f, 0}},
                           TCase{200, {1, 0.8f, 0.7f, 0}}, TCase{255, {1, 0.8f, 0.7f, 0}}}) {
        // The record holds the magnitude in tenths, so 30 stands for 3.0. The fourth number of rgb
        // is not compared; alpha has its own check below.
        const TVector color = StarRecordColor(TGLStarRecord{0, 0, c.colorIndex, 30}, 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(color[k], c.rgb[k], 1e-6) << int(c.colorIndex) << " channel " << k;
        EXPECT_NEAR(color[3], 1, 1e-6) << "magnitude 3.0 against the bias 3";
    }
    // Alpha is 1.2 to the power of bias minus magnitude. Magnitude 5.0 against 3 gives 1.2^-2 = 1
    // / 1.44, and magnitude 1.0 gives 1.44, so alpha is not held to 1. Raising the bias to 5
    // brings magnitude 5.0 back to 1.
    EXPECT_NEAR(StarRecordColor(TGLStarRecord{0, 0, 65, 50}, 3)[3], 1 / 1.44, 1e-6);
    EXPECT_NEAR(StarRecordColor(TGLStarRecord{0, 0, 65, 10}, 3)[3], 1.44, 1e-5);
    EXPECT_NEAR(StarRecordColor(TGLStarRecord{0, 0, 65, 50}, 5)[3], 1, 1e-6);
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and a dome
// without loaded stars.
class StarsFile : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder.Path() / name).string();
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the path is returned. Binary mode keeps a byte equal to a line feed from
        // being translated, and an empty vector still creates the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    TTempFolder folder{"sky_stars"};
    TGLSkyDome dome{nullptr};
};

TEST_F(StarsFile, RecordsGiveRightAscensionDeclinationMagnitudeAndColour)
{
    // Six bytes a record: right ascension unsigned and declination signed, both in hundredths of a
    // degree with the low byte first, then the colour index and the magnitude in tenths. The last
    // record takes the extremes of each field, which are stored without wrapping or clamping the
    // angles.
    const std::vector<uint8_t> bytes{
        // 180°, -45°, colour index 65 (white), magnitude 2.0: bright, the colour as it is.
        0x50, 0x46, 0x6C, 0xEE, 65, 20,
        // 0.01°, 90°, colour index 10 (bluish white), magnitude 3.6: scaled by 1.2^-0.6.
        0x01, 0x00, 0x28, 0x23, 10, 36,
        // 655.35°, -327.68°, colour index 200 (orange), magnitude 25.5: scaled by 1.2^-22.5.
        0xFF, 0xFF, 0x00, 0x80, 200, 255};
    dome.Stars()->LoadStarsFile(Write("three.stars", bytes));
    ASSERT_EQ(dome.Stars()->Count(), 3);
    struct TWant {
        float ra, dec, magnitude;
        uint32_t r, g, b;
    };
    // Scaled channels are rounded to the nearest byte. 1.2^-0.6 is 0.896, so the second star gets
    // 0.7 * 0.896 * 255 = 160, then 183 and 229. For the third the factor is 0.0165, which leaves
    // 4, 3 and 3.
    const TWant want[3] = {
        {180, -45, 2, 255, 255, 255}, {0.01f, 90, 3.6f, 160, 183, 229}, {655.35f, -327.68f, 25.5f, 4, 3, 3}};
    for (int i = 0; i < 3; ++i) {
        const TSkyDomeStar* star = dome.Stars()->Items(i);
        EXPECT_FLOAT_EQ(star->RA(), want[i].ra) << i;
        EXPECT_FLOAT_EQ(star->Dec(), want[i].dec) << i;
        EXPECT_FLOAT_EQ(star->Magnitude(), want[i].magnitude) << i;
        EXPECT_EQ(star->Color(), static_cast<TColor>(want[i].r | (want[i].g << 8) | (want[i].b << 16))) << i;
    }

    // Appended to what is there; an empty file adds nothing.
    dome.Stars()->LoadStarsFile(Write("empty.stars", {}));
    EXPECT_EQ(dome.Stars()->Count(), 3);
    dome.Stars()->LoadStarsFile(Write("again.stars", bytes));
    // The same records loaded again are added again; duplicates are not filtered out.
    EXPECT_EQ(dome.Stars()->Count(), 6);
}

TEST_F(StarsFile, ADamagedOrMissingFileRaisesAndLeavesTheStars)
{
    dome.Stars()->AddRandomStars(2, clWhite);
    // Remembered so that the loop can tell stars left alone from stars replaced by the same number
    // of others.
    const float ra = dome.Stars()->Items(1)->RA();
    // None of these sizes is a multiple of the six bytes of a record. 7 and 19 hold one and three
    // whole records before the stray byte, so they show that no leading part of a damaged file is
    // kept.
    for (size_t size : {size_t{5}, size_t{7}, size_t{6 * 3 + 1}, size_t{1}}) {
        const std::string path = Write("damaged" + std::to_string(size) + ".stars", std::vector<uint8_t>(size, 9));
        try {
            dome.Stars()->LoadStarsFile(path);
            // Reached only when the load returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << size << " bytes read";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid star catalogue file") << size;
        }
        EXPECT_EQ(dome.Stars()->Count(), 2) << size;
        EXPECT_EQ(dome.Stars()->Items(1)->RA(), ra) << size;
    }
    EXPECT_THROW(dome.Stars()->LoadStarsFile((folder.Path() / "missing.stars").string()), Exception);
    EXPECT_EQ(dome.Stars()->Count(), 2);
}

// ---- The earth sky dome ----

TEST(EarthSkyDome, CreationValuesAndSettersClampAsTheyDo)
{
    TCounting<TGLEarthSkyDome> dome(nullptr);
    // Unlike a plain sky dome, which starts with bands, the earth dome computes its own sky and
    // starts with none.
    EXPECT_EQ(dome.Bands()->Count(), 0);
    EXPECT_EQ(dome.Stars()->Count(), 0);
    EXPECT_EQ(dome.SunElevation(), 75);
    EXPECT_EQ(dome.Turbidity(), 15);
    EXPECT_EQ(dome.Slices(), 48);
    EXPECT_EQ(dome.Stacks(), 24);
    EXPECT_EQ(dome.CamInvarianceMode(), cimPosition);
    EXPECT_TRUE(dome.ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(dome.ObjectStyle().Contains(osNoVisibilityCulling));

    dome.structureChanges = 0;
    dome.SetSunElevation(120);
    EXPECT_EQ(dome.SunElevation(), 90);
    EXPECT_EQ(dome.structureChanges, 1);
    // 90 is the value already held and 120 is clamped to it, so neither may count as a change: the
    // comparison has to see the clamped value.
    dome.SetSunElevation(90);
    dome.SetSunElevation(120);
    EXPECT_EQ(dome.structureChanges, 1) << "the same elevation recomputes nothing";
    dome.SetSunElevation(-200);
    EXPECT_EQ(dome.SunElevation(), -90);
    EXPECT_EQ(dome.structureChanges, 2);

    // Turbidity is held between 1 and 120.
    for (const auto& [value, want] : std::vector<std::pair<float, float>>{{0, 1}, {200, 120}, {30, 30}}) {
        dome.SetTurbidity(value);
        EXPECT_EQ(dome.Turbidity(), want) << value;
    }
    // The earth dome asks for at least 6 slices, twice the minimum of a plain band, and for at
    // least one stack.
    for (const auto& [value, want] : std::vector<std::pair<int32_t, int32_t>>{{5, 6}, {6, 6}, {7, 7}, {-3, 6}}) {
        dome.SetSlices(value);
        EXPECT_EQ(dome.Slices(), want) << value;
    }
    for (const auto& [value, want] : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 1}, {2, 2}, {9, 9}}) {
        dome.SetStacks(value);
        EXPECT_EQ(dome.Stacks(), want) << value;
    }

    // The five sky colours recompute through their own changes; the deep colour only through its setter.
    dome.structureChanges = 0;
    dome.SkyColor()->SetColor(clrRed);
    dome.NightColor()->SetBlue(0.5f);
    EXPECT_EQ(dome.structureChanges, 2);
    // A change of the deep colour object itself does not recompute (the fading stars keep their colour) but
    // rebuilds the dome, whose display list holds the nadir's colour.
    dome.SetExtendedOptions({esoFadeStarsWithSun});
    // This star serves as the probe for a recomputation. It is added after the option is set, so
    // it stays red until the next one; with the sun now at -90° that one would turn it white.
    dome.Stars()->Add()->SetColor(clRed);
    dome.structureChanges = 0;
    dome.DeepColor()->SetColor(clrRed);
    EXPECT_EQ(dome.structureChanges, 1);
    EXPECT_EQ(dome.Stars()->Items(0)->Color(), clRed) << "no recomputation";
    TGLColor deep(nullptr, clrGreen);
    // Unlike a change made inside the colour object, the setter runs the computation, which the
    // probe star shows by losing its red.
    dome.SetDeepColor(&deep);
    EXPECT_EQ(dome.structureChanges, 2);
    EXPECT_NE(dome.Stars()->Items(0)->Color(), clRed) << "the setter recomputes";
    EXPECT_EQ(dome.DeepColor()->Color(), clrGreen);
}

TEST(EarthSkyDome, DerivedColoursMatchTheSkyModelAtTwoElevations)
{
    struct TCase {
        float elevation;
        TColorVector sun, haze, sky;
    };
    // Worked out apart from the code, in double precision.
    for (const TCase& c : {TCase{75,
                                 {1, 0.999806f, 0.999612f, 0.999612f},
                                 {0.899282f, 0.949243f, 0.999203f, 0},
                                 {0.449641f, 0.599522f, 0.899282f, 0}},
                           TCase{10,
                                 {1, 0.82454f, 0.64908f, 0.64908f},
                                 {0.773122f, 0.816073f, 0.859024f, 0},
                                 {0.386561f, 0.515415f, 0.773122f, 0}}}) {
        // A new dome for each elevation, with the turbidity left at its starting value of 15.
        TGLEarthSkyDome dome(nullptr);
        dome.SetSunElevation(c.elevation);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(dome.CurSunColor()[k], c.sun[k], 2e-6) << c.elevation << " sun " << k;
            EXPECT_NEAR(dome.CurHazeColor()[k], c.haze[k], 2e-6) << c.elevation << " haze " << k;
            EXPECT_NEAR(dome.CurSkyColor()[k], c.sky[k], 2e-6) << c.elevation << " sky " << k;
        }
        // These two are the same for both elevations: they follow from the turbidity and not from
        // where the sun stands.
        EXPECT_NEAR(dome.CurHazeTurbidity(), -20.591260f, 1e-5);
        EXPECT_EQ(dome.CurSunSkyTurbidity(), -106);
        // Towards the sun the sun's colour; at the zenith, 75° from a sun at 15°, the sky's with a little haze.
        const TColorVector atSun = dome.CalculateColor(DegToRad(90 - c.elevation), 0);
        // CalculateColor takes the angle from the zenith in radians and 1 minus the cosine of the
        // angle to the sun. Looking straight at the sun the second is 0, and the result must be
        // the sun's colour, alpha included.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(atSun[k], c.sun[k], 2e-6) << c.elevation << " at the sun " << k;
    }
    TGLEarthSkyDome dome(nullptr);
    dome.SetSunElevation(10);
    // A sun at 10° stands 80° from the zenith. The sky's red of 0.386561 * 255 is 98.57, so the
    // haze adds less here than the tolerance.
    const TColorVector zenith = dome.CalculateColor(0, 1 - std::cos(DegToRad(80.0f)));
    EXPECT_NEAR(zenith[0] * 255, 98.57f, 0.05f);
    EXPECT_NEAR(zenith[1] * 255, 131.43f, 0.05f);
    EXPECT_NEAR(zenith[2] * 255, 197.15f, 0.05f);
}

TEST(EarthSkyDome, StarsFadeWithTheSunAndTurnAtNoonAndMidnight)
{
    TGLEarthSkyDome dome(nullptr);
    dome.Stars()->AddRandomStars(3, clRed);
    dome.SetExtendedOptions({esoFadeStarsWithSun});
    struct TCase {
        float elevation;
        uint32_t grey;
    };
    // (1 - e/90)^11 of white: (8/9)^11 · 255 = 69.8 at 10°.
    for (const TCase& c : {TCase{90, 0}, TCase{45, 0}, TCase{10, 70}, TCase{0, 255}, TCase{-30, 255}}) {
        // Each elevation differs from the one before, so each call really recomputes. At 45° the
        // formula gives 0.5^11 * 255 = 0.12, which rounds to black; at or below the horizon the
        // stars stay fully white. The red they were made with is overwritten.
        dome.SetSunElevation(c.elevation);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dome.Stars()->Items(i)->Color(), static_cast<TColor>(c.grey * 0x010101u)) << c.elevation;
    }

    // The new set replaces the old one, so fading is off from here on; the last check of this test
    // relies on that.
    dome.SetExtendedOptions({esoRotateOnTwelveHours});
    dome.Stars()->Items(0)->SetRA(10);
    dome.SetSunElevation(89);
    EXPECT_EQ(dome.Stars()->Items(0)->RA(), 10) << "only at exactly ±90";
    dome.SetSunElevation(90);
    // 10 + 180 = 190: the half turn is added without wrapping back into the range from -180 to
    // 180.
    EXPECT_EQ(dome.Stars()->Items(0)->RA(), 190);
    EXPECT_NEAR(dome.Up()->Y(), -1, 1e-6) << "rolled by 180°";
    dome.Stars()->Items(1)->SetColor(clRed);
    dome.SetSunElevation(30);
    EXPECT_EQ(dome.Stars()->Items(1)->Color(), clRed) << "no fading without its option";
}

TEST(EarthSkyDome, TheDomeClimbsFromTheHorizonToTheZenithWithFiniteVerticesForAnyStacks)
{
    // One to three stacks are the cases where splitting the bands around the sun leaves few or
    // none on a side; 24 and 25 give an even and an odd number of crowded bands.
    for (int32_t stacks : {1, 2, 3, 4, 24, 25}) {
        for (float elevation : {75.0f, 20.0f, -10.0f}) {
            TGLEarthSkyDome dome(nullptr);
            dome.SetSlices(12);
            dome.SetStacks(stacks);
            dome.SetSunElevation(elevation);
            std::vector<GLenum> modes;
            std::vector<float> ringLatitudes;
            bool finite = true;
            int runs = 0;
            std::vector<TVector> deepVertices;
            std::vector<TColorVector> deepColors;
            // GenerateDome hands over one run of vertices and colours at a time. Each run
            // overwrites the copies, so after the last call they hold the deep band, which comes
            // at the end.
            dome.GenerateDome([&](GLenum mode, const TVector* v, const TColorVector* c, int count) {
                ++runs;
                modes.push_back(mode);
                deepVertices.assign(v, v + count);
                deepColors.assign(c, c + count);
                for (int i = 0; i < count; ++i)
                    for (int k = 0; k < 4; ++k)
                        finite = finite && std::isfinite(v[i][k]) && std::isfinite(c[i][k]);
                if (mode == GL_TRIANGLE_STRIP) {
                    // Twelve slices have 13 edges, as the first is repeated to close the ring, and
                    // a strip has two vertices at each edge. A fan has its centre and the 13 edge
                    // points.
                    EXPECT_EQ(count, 2 * 13);
                    // The second vertex of a strip lies on its upper ring, and on a unit sphere
                    // the height is the sine of the latitude.
                    ringLatitudes.push_back(RadToDeg(std::asin(v[1][2])));
                } else {
                    EXPECT_EQ(count, 1 + 13);
                }
            });
            const std::string what = std::to_string(stacks) + " stacks at " + std::to_string(elevation);
            EXPECT_TRUE(finite) << what;
            // The deep band's ring lies at 1°: each of its vertices, the mirrored halves too, has the colour of
            // its own angle to the sun.
            const float ts = DegToRad(90 - dome.SunElevation());
            // The sun lies in the XZ plane at ts from the zenith; as a unit vector, its dot
            // product with a vertex gives the cosine of the angle between them.
            const float sun[3] = {std::sin(ts), 0, std::cos(ts)};
            // Starts at 1 to pass over the fan's centre, which has the nadir's colour and not one
            // computed from the sun.
            for (int i = 1; i < 14; ++i) {
                const TVector& v = deepVertices[static_cast<size_t>(i)];
                const float cosine = v[0] * sun[0] + v[1] * sun[1] + v[2] * sun[2];
                const TColorVector expected = dome.CalculateColor(DegToRad(89.0f), 1 - cosine);
                // Compared byte by byte, so the expected value must go through the same float
                // arithmetic as the dome's; reordering the sum above could change the last bit and
                // fail the test.
                EXPECT_EQ(std::memcmp(&deepColors[static_cast<size_t>(i)], &expected, sizeof expected), 0)
                    << what << ", vertex " << i;
            }
            // The bands climb to the zenith and end there: its fan is the last band, none is drawn past it (an
            // odd number of crowded stacks would take one more band over the top and down the far side).
            const bool crowded = elevation > 0 && stacks / 2 > 1;
            // One run for each stack and one for the deep band. 24 stacks at 75° give 25 runs, and
            // 25 stacks give 25 too, as one band is dropped; at -10° nothing is crowded and 25
            // stacks give 26. With 3 stacks, 3 / 2 = 1 does not count as crowded, so there are 4.
            EXPECT_EQ(runs, stacks + 1 - (crowded && stacks % 2 == 1 ? 1 : 0)) << what;
            // Needed before the line that takes size() - 2, which would wrap round on a shorter
            // list.
            ASSERT_GE(modes.size(), 2u) << what;
            EXPECT_EQ(modes.back(), static_cast<GLenum>(GL_TRIANGLE_FAN)) << what << ": the deep band";
            EXPECT_EQ(modes[modes.size() - 2], static_cast<GLenum>(GL_TRIANGLE_FAN)) << what << ": the zenith";
            for (size_t i = 0; i < ringLatitudes.size(); ++i) {
                EXPECT_LT(ringLatitudes[i], 90) << what;
                if (i > 0) {
                    // Strictly rising, so no band may be repeated or folded back.
                    EXPECT_GT(ringLatitudes[i], ringLatitudes[i - 1]) << what;
                }
            }
        }
    }

    // With the sun at 45° the bands crowd at its elevation: the rings nearest to it are closest together.
    TGLEarthSkyDome dome(nullptr);
    dome.SetSunElevation(45.5f);
    std::vector<float> tops;
    TColorVector nadir{}, zenith{};
    dome.GenerateDome([&](GLenum mode, const TVector* v, const TColorVector* c, int count) {
        // Strips give the latitude of their upper ring. Of the two fans, the one whose centre is
        // above the horizon is the zenith and the other the nadir.
        if (mode == GL_TRIANGLE_STRIP)
            tops.push_back(RadToDeg(std::asin(v[1][2])));
        else if (v[0][2] > 0)
            zenith = c[0];
        else
            nadir = c[0];
        (void)count;
    });
    // 24 stacks are 23 strips and the zenith's fan.
    ASSERT_EQ(tops.size(), 23u);
    // h = 12: the first band is empty (from 1° to 1°), the 13th ends at the sun's elevation, 1 + 89 · 45.5 / 90.
    EXPECT_EQ(tops[0], 1);
    // Elevations from 0 to 90 are mapped onto latitudes from 1 to 90, as the lowest degree belongs
    // to the deep band. 45.5° ends up at about 45.99°.
    EXPECT_NEAR(tops[12], 1 + 89 * (45.5f / 90), 1e-3);
    // The band just below the sun must be thinner than one near the horizon, and the next line
    // asks the same above the sun against one near the zenith.
    EXPECT_LT(tops[12] - tops[11], tops[2] - tops[1]);
    EXPECT_LT(tops[13] - tops[12], tops[22] - tops[21]);
    EXPECT_EQ(nadir, dome.DeepColor()->Color());
    EXPECT_EQ(zenith, dome.CalculateColor(0, 1 - std::cos(DegToRad(44.5f))));
}

// ---- Options, copies and the stored form ----

TEST(SkyDomeOptions, TwinklingDrawsDirectlyAndStillStarsGoIntoADisplayList)
{
    TCounting<TGLSkyDome> dome(nullptr);
    EXPECT_EQ(dome.Options(), TSkyDomeOptions{});
    // A new dome draws directly although twinkling is off, so the style at creation does not
    // mirror the options. Switching twinkling on first makes the later empty set a real change,
    // which then takes the style away.
    EXPECT_TRUE(dome.ObjectStyle().Contains(osDirectDraw));
    dome.SetOptions({sdoTwinkle});
    EXPECT_TRUE(dome.ObjectStyle().Contains(osDirectDraw));
    dome.structureChanges = 0;
    dome.SetOptions({sdoTwinkle});
    EXPECT_EQ(dome.structureChanges, 0) << "unchanged";
    dome.SetOptions({});
    EXPECT_FALSE(dome.ObjectStyle().Contains(osDirectDraw));
    EXPECT_FALSE(dome.ListHandleAllocated());
    EXPECT_EQ(dome.structureChanges, 1);
}

TEST(SkyDomeCopies, AssignCopiesBandsStarsAndTheEarthDomesSky)
{
    TGLEarthSkyDome source(nullptr);
    // The source gets values away from those of a new dome, so a property that Assign left out
    // would show up in the copy.
    source.Bands()->Add()->SetStopAngle(33);
    source.Stars()->AddRandomStars(4, clRed);
    source.SetSunElevation(20);
    source.SetTurbidity(40);
    source.HazeColor()->SetColor(clrRed);
    source.DeepColor()->SetColor(clrGreen);
    source.SetSlices(30);
    source.SetStacks(10);
    TGLEarthSkyDome copy(nullptr);
    copy.Assign(&source);
    EXPECT_EQ(copy.Bands()->Count(), 1);
    EXPECT_EQ(copy.Bands()->Items(0)->StopAngle(), 33);
    ASSERT_EQ(copy.Stars()->Count(), 4);
    EXPECT_EQ(copy.Stars()->Items(3)->RA(), source.Stars()->Items(3)->RA());
    EXPECT_EQ(copy.SunElevation(), 20);
    EXPECT_EQ(copy.Turbidity(), 40);
    EXPECT_EQ(copy.HazeColor()->Color(), clrRed);
    // The derived colours depend on elevation, turbidity and haze together, so equality means they
    // were worked out anew from the copied settings.
    EXPECT_EQ(copy.CurHazeColor(), source.CurHazeColor()) << "recomputed";
    EXPECT_EQ(copy.DeepColor()->Color(), (TColorVector{0, 0.2f, 0.4f, 0})) << "the deep colour is not copied";
    EXPECT_EQ(copy.Slices(), 30);
    EXPECT_EQ(copy.Stacks(), 10);
}

// Writes the component in binary and converts that to the readable form, so tests can look for
// single properties. The position goes back to 0 because writing leaves it at the end. Lines end
// in a carriage return and a line feed, which some of the searches include.
std::string StoredText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    return text.DataString();
}

// Stores a component and reads it into a newly made one without an owner, which the caller then
// owns. A property left out of the stream keeps what the constructor gave it, so this also tests
// that the defaults used for writing agree with the constructor's.
template <class T> std::unique_ptr<T> ReadBack(T* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    auto read = std::make_unique<T>(nullptr);
    ReadComponentFromStream(binary, read.get());
    return read;
}

TEST(SkyDomeStreams, BandsAndStarsRoundTripAndDefaultsAreLeftOut)
{
    TGLSkyDome dome(nullptr);
    dome.Bands()->Items(0)->SetSlices(7);
    dome.Stars()->AddRandomStars(3, clRed);
    dome.Stars()->Items(2)->SetMagnitude(1.5f);
    const std::string text = StoredText(&dome);
    EXPECT_THAT(text, testing::HasSubstr("Slices = 7"));
    // Comes from the second of the dome's own bands, whose 4 stacks differ from the band's default
    // of 1.
    EXPECT_THAT(text, testing::HasSubstr("Stacks = 4"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Slices = 12"))) << text;
    // The line end is part of the search, so that a longer number starting with 1 would not match.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Stacks = 1\r\n"))) << text;
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Options"))) << text;

    const std::unique_ptr<TGLSkyDome> read = ReadBack(&dome);
    // The reading dome made two bands of its own; two and not four means the stored ones replaced
    // them.
    ASSERT_EQ(read->Bands()->Count(), 2);
    EXPECT_EQ(read->Bands()->Items(0)->Slices(), 7);
    // This value was not in the stream, so it comes from the default of a newly made band.
    EXPECT_EQ(read->Bands()->Items(1)->Slices(), 12);
    EXPECT_EQ(read->Bands()->Items(1)->Stacks(), 4);
    EXPECT_EQ(read->Bands()->Items(1)->StartColor()->Color(), clrBlue);
    EXPECT_EQ(read->Bands()->Items(1)->StopColor()->Color(), clrNavy);
    ASSERT_EQ(read->Stars()->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read->Stars()->Items(i)->RA(), dome.Stars()->Items(i)->RA());
        EXPECT_EQ(read->Stars()->Items(i)->Dec(), dome.Stars()->Items(i)->Dec());
        EXPECT_EQ(read->Stars()->Items(i)->Color(), clRed);
    }
    EXPECT_EQ(read->Stars()->Items(2)->Magnitude(), 1.5f);
}

TEST(SkyDomeStreams, AnEarthDomeKeepsAnySlicesAndStacksAndRecomputesWhenRead)
{
    TGLEarthSkyDome dome(nullptr);
    // 24 and 48 are the starting values of slices and stacks the other way round, so a default
    // taken from the wrong property would drop one of them from the stream.
    dome.SetSlices(24);
    dome.SetStacks(48);
    dome.SetSunElevation(20);
    dome.SkyColor()->SetColor(clrRed);
    EXPECT_THAT(StoredText(&dome), testing::HasSubstr("Slices = 24"));
    const std::unique_ptr<TGLEarthSkyDome> read = ReadBack(&dome);
    EXPECT_EQ(read->Slices(), 24);
    EXPECT_EQ(read->Stacks(), 48);
    EXPECT_EQ(read->SunElevation(), 20);
    // Compared with the source dome, whose derived colours follow a lower sun and a red sky; the
    // values of a new dome would not match.
    EXPECT_EQ(read->CurSkyColor(), dome.CurSkyColor());
    EXPECT_EQ(read->CurSunColor(), dome.CurSunColor());

    TGLEarthSkyDome fresh(nullptr);
    const std::string text = StoredText(&fresh);
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Slices"))) << text;
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Stacks"))) << text;
    const std::unique_ptr<TGLEarthSkyDome> readFresh = ReadBack(&fresh);
    // Nothing was stored for either, so 48 and 24 come from the constructor.
    EXPECT_EQ(readFresh->Slices(), 48);
    EXPECT_EQ(readFresh->Stacks(), 24);
}

TEST(SkyBoxStreams, TheStyleIsWrittenAwayFromFullAndTheFacesAndLibraryByName)
{
    // The library and the box are owned by this component and go with it, hence the bare new. Its
    // name is the first part of the stored reference to the library.
    auto owner = std::make_unique<TComponent>(nullptr);
    owner->SetName("World");
    auto* library = new TGLMaterialLibrary(owner.get());
    library->SetName("Lib");
    auto* box = new TGLSkyBox(owner.get());
    box->SetName("Box");
    EXPECT_EQ(box->CloudsPlaneOffset(), 0.2f);
    EXPECT_EQ(box->CloudsPlaneSize(), 32);
    EXPECT_EQ(box->Style(), sbsFull);
    EXPECT_TRUE(box->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(box->ObjectStyle().Contains(osNoVisibilityCulling));
    box->SetMaterialLibrary(library);
    EXPECT_EQ(box->GetMaterialLibrary(), library);
    box->SetMatNameTop("Sky");
    box->SetCloudsPlaneSize(10);
    std::string text = StoredText(box);
    // The full style is the default and is left out, so the word must not appear anywhere in the
    // text.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Style"))) << text;
    // The library lies outside the stored box, so it is written as a reference by owner and name
    // and not as an object of its own.
    EXPECT_THAT(text, testing::HasSubstr("  MaterialLibrary = World.Lib\r\n"));
    EXPECT_THAT(text, testing::HasSubstr("  MatNameTop = 'Sky'\r\n"));
    // Any style other than the full one is written, by the name of its enumeration value.
    box->SetStyle(sbsBottomHalf);
    text = StoredText(box);
    EXPECT_THAT(text, testing::HasSubstr("  Style = sbsBottomHalf\r\n"));

    const std::unique_ptr<TGLSkyBox> read = ReadBack(box);
    EXPECT_EQ(read->Style(), sbsBottomHalf);
    EXPECT_EQ(read->MatNameTop(), "Sky");
    EXPECT_EQ(read->CloudsPlaneSize(), 10);
    EXPECT_EQ(read->CloudsPlaneOffset(), 0.2f);
}

} // namespace
} // namespace vx
