/*
 * Drives the GL state cache and checks that a request reaches OpenGL only when it changes what the
 * cache remembers. A TGLStub is created ahead of the cache and records the calls as text, so a
 * test compares the whole call list and thereby its order too. Clearing the stub separates one
 * step from the next but leaves the cache's memory as it was. The last test adds a material that
 * unapplies itself through the same cache, and its entry in the stub's log shows when the cache
 * ran it.
 */
#include "engine/base/GLState.h"
#include "engine/base/GLRenderContextInfo.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

using namespace vx;
using vx::test::TGLStub;

namespace {

const TVector cRed{1, 0, 0, 1};
const TVector cGrey{0.5f, 0.5f, 0.5f, 1};

} // namespace

TEST(GLStateCache, EnableStatesReachOpenGLOnlyOnChange)
{
    TGLStub stub;
    TGLStateCache cache;
    cache.SetGLState(stBlend);
    cache.SetGLState(stBlend);
    // Fog is off in a fresh cache, so turning it off gives no call.
    cache.UnSetGLState(stFog);
    cache.SetGLState(stTextureCubeMap);
    // Blending is known to be on, so this is a real change; the cube map stays behind as the one
    // state in the set.
    cache.UnSetGLState(stBlend);
    const std::vector<std::string> expected = {TGLStub::Call("glEnable", GL_BLEND), TGLStub::Call("glEnable", 34067),
                                               TGLStub::Call("glDisable", GL_BLEND)};
    EXPECT_EQ(stub.Calls(), expected);
    EXPECT_EQ(cache.States(), TGLStates{stTextureCubeMap});
}

TEST(GLStateCache, StateCapabilities)
{
    // The table is indexed by state, so an entry out of step with the enumeration would map a
    // state to the wrong capability. These samples catch such a shift.
    EXPECT_EQ(cGLStateToGLEnum[stLogicOp], 3057u);
    EXPECT_EQ(cGLStateToGLEnum[stTextureRect], 34037u);
    EXPECT_EQ(cGLStateToGLEnum[stTexture3D], 32879u);
    EXPECT_EQ(cGLStateToGLEnum[stStencilTest], static_cast<GLenum>(GL_STENCIL_TEST));
}

TEST(GLStateCache, PolygonModes)
{
    TGLStub stub;
    TGLStateCache cache;
    cache.SetGLPolygonMode(GL_FRONT, GL_LINE);
    cache.SetGLPolygonMode(GL_FRONT, GL_LINE);
    cache.SetGLPolygonMode(GL_FRONT_AND_BACK, GL_LINE); // the back mode differs
    cache.SetGLPolygonMode(GL_BACK, GL_LINE);           // both now stored
    cache.SetGLPolygonMode(GL_LEFT, GL_FILL);           // not a face: nothing
    // The reset makes no call itself but drops the stored modes. The back face was already at
    // GL_LINE, yet the next request for it is sent again.
    cache.ResetGLPolygonMode();
    cache.SetGLPolygonMode(GL_BACK, GL_LINE);
    const std::vector<std::string> expected = {TGLStub::Call("glPolygonMode", GL_FRONT, GL_LINE),
                                               TGLStub::Call("glPolygonMode", GL_FRONT_AND_BACK, GL_LINE),
                                               TGLStub::Call("glPolygonMode", GL_BACK, GL_LINE)};
    EXPECT_EQ(stub.Calls(), expected);
}

TEST(GLStateCache, MaterialColorsCompareDiffuseOnFourComponents)
{
    TGLStub stub;
    TGLStateCache cache;
    // A fresh cache sends all four colours and the shininess.
    cache.SetGLMaterialColors(GL_FRONT, cRed, cRed, cRed, cRed, 10);
    EXPECT_EQ(stub.Count("glMaterialfv"), 4);
    EXPECT_EQ(stub.Count("glMateriali"), 1);
    stub.Clear();

    // Alpha changes: only the diffuse one reaches OpenGL.
    const TVector halfRed{1, 0, 0, 0.5f};
    // The third colour is the diffuse one and stays as it was. The other three are compared on
    // red, green and blue only, so an alpha of 0.5 in place of 1 goes unnoticed.
    cache.SetGLMaterialColors(GL_FRONT, halfRed, halfRed, cRed, halfRed, 10);
    EXPECT_TRUE(stub.Calls().empty());
    cache.SetGLMaterialColors(GL_FRONT, halfRed, halfRed, halfRed, halfRed, 10);
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{TGLStub::Call("glMaterialfv", GL_FRONT, GL_DIFFUSE, "[1, 0, 0, 0.5]")}));
    stub.Clear();

    // The back face has its own cache.
    cache.SetGLMaterialColors(GL_BACK, cRed, cRed, cRed, cRed, 10);
    EXPECT_EQ(stub.Count("glMaterialfv"), 4);
    stub.Clear();

    // The stored front diffuse colour already has an alpha of 0.5 from the step above, so nothing
    // is sent.
    cache.SetGLMaterialAlphaChannel(GL_FRONT, 0.5f);
    EXPECT_TRUE(stub.Calls().empty());
    // Only the alpha is passed in; the red, green and blue of the call come from the stored
    // diffuse colour.
    cache.SetGLMaterialAlphaChannel(GL_FRONT, 0.25f);
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{TGLStub::Call("glMaterialfv", GL_FRONT, GL_DIFFUSE, "[1, 0, 0, 0.25]")}));
}

TEST(GLStateCache, ResetMaterialColorsForcesTheNextSet)
{
    TGLStub stub;
    TGLStateCache cache;
    cache.SetGLMaterialColors(GL_FRONT, cGrey, cGrey, cGrey, cGrey, 0);
    stub.Clear();
    // The reset sends OpenGL's default material to both faces at once, whatever was stored.
    cache.ResetGLMaterialColors();
    const std::vector<std::string> reset = {
        TGLStub::Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, "[0.2, 0.2, 0.2, 1]"),
        TGLStub::Call("glMaterialfv", GL_FRONT_AND_BACK, GL_DIFFUSE, "[0.8, 0.8, 0.8, 1]"),
        TGLStub::Call("glMaterialfv", GL_FRONT_AND_BACK, GL_SPECULAR, "[0, 0, 0, 1]"),
        TGLStub::Call("glMaterialfv", GL_FRONT_AND_BACK, GL_EMISSION, "[0, 0, 0, 1]"),
        TGLStub::Call("glMateriali", GL_FRONT_AND_BACK, GL_SHININESS, 0)};
    EXPECT_EQ(stub.Calls(), reset);
    stub.Clear();
    // Grey differs from each default colour, so four calls follow. The shininess of 0 equals what
    // the reset has just sent and is skipped.
    cache.SetGLMaterialColors(GL_FRONT, cGrey, cGrey, cGrey, cGrey, 0);
    EXPECT_EQ(stub.Count("glMaterialfv"), 4);
    EXPECT_EQ(stub.Count("glMateriali"), 0);
}

TEST(GLStateCache, TexturesBindWithoutSwitchingUnits)
{
    TGLStub stub;
    TGLStateCache cache;
    // A unit starts out with texture 0 bound, not with an unknown one.
    EXPECT_EQ(cache.GetGLCurrentTexture(3), 0);
    cache.SetGLCurrentTexture(3, GL_TEXTURE_2D, 7);
    cache.SetGLCurrentTexture(3, GL_TEXTURE_2D, 7);
    // Forgets the unit's texture without a call, so the same bind of texture 7 goes out a second
    // time.
    cache.ResetGLTexture(3);
    cache.SetGLCurrentTexture(3, GL_TEXTURE_2D, 7);
    cache.ResetGLCurrentTexture();
    EXPECT_EQ(cache.GetGLCurrentTexture(0), -1);
    // After the reset the stored texture is -1, which matches no request, so even binding 0 is
    // sent.
    cache.SetGLCurrentTexture(0, GL_TEXTURE_2D, 0);
    // No call selects a unit, although units 3 and 0 are both used: the index picks the cache
    // entry and nothing more.
    const std::vector<std::string> expected = {TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 7),
                                               TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 7),
                                               TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 0)};
    EXPECT_EQ(stub.Calls(), expected);
}

TEST(GLStateCache, TextureMatrixAndFrontFace)
{
    TGLStub stub;
    TGLStateCache cache;
    // The texture matrix counts as identity from the start, so there is nothing to reset.
    cache.ResetGLTextureMatrix();
    EXPECT_TRUE(stub.Calls().empty());
    TMatrix m{};
    // Element [3][0] is number 3 * 4 + 0 = 12 counted from zero, which is where the 2 stands in
    // the logged matrix.
    m[3][0] = 2;
    cache.SetGLTextureMatrix(m);
    cache.ResetGLTextureMatrix();
    cache.ResetGLTextureMatrix();
    // Both changes switch to the texture matrix and back to the modelview matrix, so code that
    // relies on the modelview mode is not disturbed. The second reset adds nothing.
    const std::vector<std::string> matrix = {
        TGLStub::Call("glMatrixMode", GL_TEXTURE),
        TGLStub::Call("glLoadMatrixf", "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0]"),
        TGLStub::Call("glMatrixMode", GL_MODELVIEW),
        TGLStub::Call("glMatrixMode", GL_TEXTURE),
        "glLoadIdentity()",
        TGLStub::Call("glMatrixMode", GL_MODELVIEW)};
    EXPECT_EQ(stub.Calls(), matrix);
    stub.Clear();

    // The face starts as counter-clockwise, so two inversions send CW and then CCW. The CCW
    // request after them matches and is skipped, as is the second CW.
    cache.InvertGLFrontFace();
    cache.InvertGLFrontFace();
    cache.SetGLFrontFaceCCW();
    cache.SetGLFrontFaceCW();
    cache.SetGLFrontFaceCW();
    cache.ResetAll();
    const std::vector<std::string> faces = {TGLStub::Call("glFrontFace", GL_CW), TGLStub::Call("glFrontFace", GL_CCW),
                                            TGLStub::Call("glFrontFace", GL_CW)};
    // ResetAll adds calls of its own, so only the first three calls are compared in order, and
    // then the very last one.
    EXPECT_EQ(std::vector<std::string>(stub.Calls().begin(), stub.Calls().begin() + 3), faces);
    EXPECT_EQ(stub.Calls().back(), TGLStub::Call("glFrontFace", GL_CCW));
    EXPECT_EQ(cache.GetGLCurrentTexture(7), -1);
}

TEST(GLStateCache, TextureEnvironmentsPerUnit)
{
    TGLStub stub;
    TGLStateCache cache;
    // The first request is sent although GL_MODULATE is OpenGL's default, because the cache starts
    // without a known mode.
    cache.SetGLTextureEnvMode(0, GL_MODULATE);
    cache.SetGLTextureEnvMode(0, GL_MODULATE);
    cache.SetGLTextureEnvMode(1, GL_MODULATE); // a unit of its own
    cache.SetGLTextureEnvMode(0, GL_DECAL);
    cache.SetGLTextureEnvColor(0, cRed);
    cache.SetGLTextureEnvColor(0, cRed);
    cache.SetGLTextureEnvColor(0, cGrey);
    cache.SetGLTextureEnvColor(2, cGrey);
    // The logged text names neither the unit nor the colour values, so number and order of the
    // calls are what tells the cases apart.
    const std::string mode = TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const std::string decal = TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    const std::string colour = TGLStub::Call("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, "ptr");
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{mode, mode, decal, colour, colour, colour}));

    // After a reset nothing is known: the same values reach OpenGL again.
    stub.Clear();
    cache.ResetAll();
    // Drops the calls of the reset itself, leaving only the two requests below to compare.
    stub.Clear();
    cache.SetGLTextureEnvMode(0, GL_DECAL);
    cache.SetGLTextureEnvColor(0, cGrey);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{decal, colour}));
}

namespace {

// Logs its unapply among the stub's calls and, as a material does, unapplies through the cache.
struct TDeferredMaterial : IGLDeferredUnApply {
    // Both objects are held by reference and must outlive the material.
    TDeferredMaterial(TGLStub& stub, TGLStateCache& cache) : stub(stub), cache(cache) {}
    void UnApplyDeferred(TRenderContextInfo& rci) override
    {
        stub.Record("unapply");
        given = &rci;
        // This enters the cache again while the cache is running the unapply. It must not start a
        // second one, which the single "unapply" in the expected lists confirms.
        cache.UnSetGLState(stTexture2D);
    }
    TGLStub& stub;
    TGLStateCache& cache;
    // The record handed to the last unapply, kept for comparison with the one the frame began
    // with.
    TRenderContextInfo* given = nullptr;
};

} // namespace

TEST(GLStateCache, ADeferredUnApplyRunsBeforeAnyOtherChangeAndAtTheFrameEnd)
{
    TGLStub stub;
    TGLStateCache cache;
    TDeferredMaterial material(stub, cache), other(stub, cache);
    TRenderContextInfo rci;
    // Outside a frame the caller unapplies itself.
    EXPECT_FALSE(cache.DeferUnApply(&material));
    EXPECT_EQ(cache.Deferred(), nullptr);

    cache.BeginDeferredUnApply(rci);
    // The state is set before the material is deferred; the other way round, the change would
    // unapply it at once.
    cache.SetGLState(stTexture2D);
    ASSERT_TRUE(cache.DeferUnApply(&material));
    EXPECT_EQ(cache.Deferred(), &material);
    // Readers see the material still applied; only the material itself takes it over.
    EXPECT_TRUE(cache.States().Contains(stTexture2D));
    EXPECT_FALSE(cache.ResumeDeferred(&other));
    // Resuming clears the pending material without unapplying it, so the glEnable from above
    // remains the only call.
    EXPECT_TRUE(cache.ResumeDeferred(&material));
    EXPECT_EQ(cache.Deferred(), nullptr);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glEnable", GL_TEXTURE_2D)}));

    // Any change first unapplies it, with the frame's record.
    stub.Clear();
    ASSERT_TRUE(cache.DeferUnApply(&material));
    cache.SetGLState(stBlend);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{"unapply", TGLStub::Call("glDisable", GL_TEXTURE_2D),
                                                      TGLStub::Call("glEnable", GL_BLEND)}));
    EXPECT_EQ(material.given, &rci);
    EXPECT_EQ(cache.Deferred(), nullptr);

    // So does the end of the frame, after which nothing can be deferred.
    stub.Clear();
    // The unapply above turned texturing off, so this is a change again and gives a call.
    cache.SetGLState(stTexture2D);
    ASSERT_TRUE(cache.DeferUnApply(&material));
    cache.EndDeferredUnApply();
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glEnable", GL_TEXTURE_2D), "unapply",
                                                      TGLStub::Call("glDisable", GL_TEXTURE_2D)}));
    EXPECT_FALSE(cache.DeferUnApply(&material));

    // A failed frame forgets the material without a call.
    cache.BeginDeferredUnApply(rci);
    ASSERT_TRUE(cache.DeferUnApply(&other));
    stub.Clear();
    cache.AbandonDeferredUnApply();
    // With a material still pending, "unapply" would come first in the list.
    cache.SetGLState(stTexture2D);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glEnable", GL_TEXTURE_2D)}));
    EXPECT_FALSE(cache.DeferUnApply(&other));
}
