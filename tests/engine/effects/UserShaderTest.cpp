// The user shader: its passes are the user's events, counted from 1, and design state calls neither.
#include "engine/effects/GLUserShader.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// The events switch line stipple on and off, so each drawing reads back whether the user's state is set.
class TUserEvents : public TObject {
public:
    void Apply(TObject* Sender, TRenderContextInfo& rci)
    {
        // The event must receive the shader itself and the very context of the drawing, not a
        // copy.
        EXPECT_EQ(Sender, shader);
        EXPECT_EQ(&rci, expectedRci);
        glEnable(GL_LINE_STIPPLE);
        log += "apply ";
    }
    void UnApply(TObject*, int Pass, TRenderContextInfo&, bool& Continue)
    {
        // Continue arrives false, so a handler that leaves it alone ends after one drawing.
        EXPECT_FALSE(Continue);
        log += "pass" + std::to_string(Pass) + " ";
        // With passesAsked = 2, passes 1 and 2 ask for more and pass 3 ends it, giving three
        // drawings.
        Continue = Pass < passesAsked + 1;
        // Switched off only after the last pass, so the state holds through the repeats and does
        // not leak into later drawings.
        if (!Continue)
            glDisable(GL_LINE_STIPPLE);
    }
    TObject* shader = nullptr;
    TRenderContextInfo* expectedRci = nullptr;
    std::string log;
    int passesAsked = 0;
};

class UserShaderGL : public test::TGLFixture {
protected:
    // Separate from the construction, so that a test can first draw without events.
    void Hook()
    {
        events.shader = &shader;
        events.expectedRci = &drawing.rci;
        shader.OnDoApply = MakeMethod<&TUserEvents::Apply>(&events);
        shader.OnDoUnApply = MakeMethod<&TUserEvents::UnApply>(&events);
    }
    std::string Draw()
    {
        events.log.clear();
        // The callback stands for the geometry and logs d+ when the user's state is set while it
        // is drawn.
        drawing.Draw(shader, [&] { events.log += glIsEnabled(GL_LINE_STIPPLE) ? "d+ " : "d "; });
        return events.log;
    }
    TGLUserShader shader{nullptr};
    test::TShaderDrawing drawing;
    TUserEvents events;
};

TEST_F(UserShaderGL, ContinueAsksForAnotherDrawingWithThePassOneHigher)
{
    EXPECT_EQ(shader.ShaderStyle(), ssLowLevel);
    // Without events: one drawing.
    EXPECT_EQ(Draw(), "d ");
    Hook();
    events.passesAsked = 2;
    EXPECT_EQ(Draw(), "apply d+ pass1 d+ pass2 d+ pass3 ");
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    // Each application counts from 1 again.
    events.passesAsked = 0;
    EXPECT_EQ(Draw(), "apply d+ pass1 ");
}

TEST_F(UserShaderGL, InDesignStateNeitherEventIsCalled)
{
    // Hooked first, so the silent log is due to the design state and not to absent handlers.
    Hook();
    events.passesAsked = 2;
    shader.SetDesigning(true);
    EXPECT_EQ(Draw(), "d ");
}

TEST(UserShader, TheStyleIsStoredAndTheDefaultIsNot)
{
    TGLUserShader shader(nullptr);
    // The default, ssLowLevel, is left out of the stored text.
    EXPECT_EQ(test::StoredText(&shader).find("ShaderStyle"), std::string::npos);
    shader.SetShaderStyle(ssHighLevel);
    EXPECT_NE(test::StoredText(&shader).find("  ShaderStyle = ssHighLevel\r\n"), std::string::npos);
    TMemoryStream stream;
    WriteComponentToStream(stream, &shader);
    // Writing leaves the position at the end, so rewind before reading.
    stream.SetPosition(0);
    TGLUserShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.ShaderStyle(), ssHighLevel);
}

} // namespace
} // namespace vx
