/*
 * Exercises context creation, activation, sharing and handle ownership on real off-screen EGL
 * contexts and on a fake one that needs no driver. The global GLContextManager and the current
 * context tie these together: a handle is allocated in the current context, which lists it as
 * owned, and destroying that context passes the handle to a sharing sibling or frees it. Contexts
 * and notifications left behind would change what later tests see, so tests clean up after
 * themselves. Other tests replace driver entry points by a stub, or check when a golden image may
 * be rewritten.
 */
#include "engine/base/GLContext.h"
#include "engine/base/GLEGLContext.h"
#include "rtl/graphics/Graphics.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"
#include "support/Goldens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vx;
using vx::test::TGLFixture;

namespace {

// A platform context without a driver: counts the platform calls.
class TFakeContext : public TGLContext {
    VX_CLASS(TFakeContext, TGLContext)
public:
    ~TFakeContext() override
    {
        // The destruction has to happen here: once the base destructor runs, virtual calls no
        // longer reach this class's DoDestroyContext. The check skips contexts that were never
        // created or are already destroyed.
        if (IsValid())
            DestroyContext();
    }
    bool IsValid() const override { return valid; }
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }

    bool valid = false;
    // Counts platform activations, not calls of Activate, so a nested pair of Activate calls adds
    // one.
    int activations = 0;
    int deactivations = 0;

protected:
    void DoActivate() override { ++activations; }
    void DoDeactivate() override { ++deactivations; }
    void DoCreateContext(std::uintptr_t) override { valid = true; }
    void DoCreateMemoryContext(std::uintptr_t, int, int, int) override { valid = true; }
    void DoShareLists(TGLContext*) override {}
    void DoDestroyContext() override { valid = false; }
};

// Receives the callbacks. Fired records the sender and how many contexts the manager counted at
// that moment; Allocate and Refuse are plugged into a handle's OnAllocate and OnDestroy.
class TSink : public TObject {
    VX_CLASS(TSink, TObject)
public:
    void Fired(TObject* Sender)
    {
        senders.push_back(Sender);
        counts.push_back(GLContextManager->ContextCount()); // the manager's lock is held and recursive
    }
    // Any non-zero name will do, because zero means the handle is not allocated. Each handle using
    // this gets the same 42, and the driver is not asked.
    void Allocate(TGLVirtualHandle*, GLuint& handle) { handle = 42; }
    void Refuse(TGLVirtualHandle*, GLuint&) { throw Exception("refused"); }
    std::vector<TObject*> senders;
    std::vector<int> counts;
};

// Turns the outcome of an action into one string, "Class: message", or "nothing" when it returns
// normally, so a single comparison checks both the exception class and its text. Exceptions not
// derived from Exception pass through.
std::string RaisedBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "nothing";
}

// The context is created but not active, and the caller owns it. Tests must activate it before
// making GL calls.
std::unique_ptr<TGLContext> NewEGLContext(int bufferCount = 1)
{
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    context->CreateMemoryContext(0, 16, 16, bufferCount);
    return context;
}

} // namespace

class GLFixtureTest : public TGLFixture {};

TEST_F(GLFixtureTest, ClearAndTriangleMatchGolden)
{
    ASSERT_TRUE(Is<TGLEGLContext>(Context));
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With both matrices set to identity the vertices are already in clip coordinates, from -1 to
    // 1, so the picture does not depend on earlier matrix state.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(-0.8f, -0.8f);
    glColor3f(0, 1, 0);
    glVertex2f(0.8f, -0.8f);
    glColor3f(0, 0, 1);
    glVertex2f(0, 0.8f);
    glEnd();
    VX_EXPECT_GOLDEN("ClearAndTriangle");

    // Top row first: the apex is near the top, the clear colour in the top-left corner.
    vx::test::TRGBAImage image = ReadPixels();
    // The clear colour's red is 0.2, and 0.2 x 255 is 51.
    EXPECT_EQ(image.Pixel(0, 0)[0], 51);
    EXPECT_EQ(image.Pixel(0, 0)[3], 255);
    EXPECT_GT(image.Pixel(32, 12)[2], 150);

    // One changed pixel fails with the report.
    image.Pixel(10, 50)[1] ^= 0x40;
    // Flipping bit 0x40 moves the channel by exactly 64 in one direction or the other, which is
    // the difference the report must name. The last argument, false, stops this deliberate
    // mismatch from rewriting the golden even when updating is switched on.
    const ::testing::AssertionResult result = vx::test::MatchesGolden(image, GoldenFile("ClearAndTriangle"), 2, false);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("largest difference 64 at (10, 50)"), std::string::npos)
        << result.message();
}

class GLFixtureTwoBuffers : public TGLFixture {
protected:
    // GoogleTest runs the constructor before SetUp, so the count is already in place when SetUp
    // runs.
    GLFixtureTwoBuffers() { BufferCount = 2; }
};

TEST_F(GLFixtureTwoBuffers, WindowBuffersNameTheAttachments)
{
    auto* context = static_cast<TGLEGLContext*>(Context);
    GLint bound = -1;
    // Binding 0 selects the context's own framebuffer object, whose name is not zero, so code
    // written for a window draws into the off-screen buffers.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), context->Framebuffer());
    EXPECT_NE(bound, 0);

    // A draw fills both attachments.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glReadBuffer(GL_AUX0);
    EXPECT_EQ(ReadPixels().Pixel(5, 5)[0], 255);
    // GL_FRONT narrows drawing to the first attachment. Reading is still set to GL_AUX0, the
    // second one, which therefore stays red, while GL_BACK afterwards reads the green of the
    // first.
    glDrawBuffer(GL_FRONT);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixels().Pixel(5, 5)[0], 255); // still the second attachment
    glReadBuffer(GL_BACK);
    EXPECT_EQ(ReadPixels().Pixel(5, 5)[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Goldens, RewrittenOnlyOnPurposeAndNeverInCI)
{
    struct TCase {
        const char* UpdateGoldens; // nullptr: unset
        const char* CI;
        bool Rewrites;
    };
    // Only the exact text "1" asks for a rewrite; "11", "1 " and "yes" do not. CI blocks it
    // whenever it is non-empty, even as "0", while an empty CI counts as unset.
    const TCase cases[] = {
        {nullptr, nullptr, false}, {"0", nullptr, false},  {"1", nullptr, true},     {"yes", nullptr, false},
        {"", nullptr, false},      {"11", nullptr, false}, {"1 ", nullptr, false},   {"1", "", true},
        {"1", "true", false},      {"1", "0", false},      {nullptr, "true", false}, {"yes", "true", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(vx::test::RewritesGoldens(c.UpdateGoldens, c.CI), c.Rewrites)
            << "VX_UPDATE_GOLDENS=" << (c.UpdateGoldens ? c.UpdateGoldens : "(unset)")
            << " CI=" << (c.CI ? c.CI : "(unset)");
}

namespace {

// Sets VX_UPDATE_GOLDENS and CI (nullptr unsets) while it lives.
class TGoldenEnvironment {
public:
    TGoldenEnvironment(const char* updateGoldens, const char* ci)
    {
        Set("VX_UPDATE_GOLDENS", updateGoldens);
        Set("CI", ci);
    }
    ~TGoldenEnvironment()
    {
        // An empty optional marks a variable that was not set; it is removed again instead of
        // being left as an empty string.
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    void Set(const char* name, const char* value)
    {
        // The old value is copied into a string before the variable changes, because the pointer
        // from getenv may not survive setenv.
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

TEST(Goldens, ARewrittenGoldenFailsAndOnlyOnPurpose)
{
    namespace fs = std::filesystem;
    using ::testing::HasSubstr;
    using ::testing::Not;
    // The process id keeps parallel runs apart. The directory is cleared first, since the first
    // comparison below relies on the golden being absent.
    const fs::path dir = fs::temp_directory_path() / ("vx-golden-rule-" + std::to_string(::getpid()));
    const std::string golden = (dir / "fixtures" / "GoldenRule.png").string();
    fs::remove_all(dir);
    vx::test::TRGBAImage first;
    first.Width = 2;
    first.Height = 1;
    first.Pixels = {10, 20, 30, 255, 40, 50, 60, 255};
    vx::test::TRGBAImage second = first;
    // Blue of the second pixel goes from 60 to 200, so the two images differ in exactly one pixel,
    // as the messages below report.
    second.Pixel(1, 0)[2] = 200;
    const auto message = [](const ::testing::AssertionResult& r) { return std::string(r.message()); };

    {
        // Even a permitted rewrite reports failure, so a run that creates or changes a golden
        // cannot pass unnoticed. The file is written all the same, and comparing the same image
        // again succeeds.
        TGoldenEnvironment environment("1", nullptr);
        const ::testing::AssertionResult missing = vx::test::MatchesGolden(first, golden);
        EXPECT_FALSE(missing);
        EXPECT_THAT(message(missing), HasSubstr("golden rewritten: " + golden));
        EXPECT_EQ(vx::test::ReadPNG(golden).Pixels, first.Pixels);
        // A golden that matches is left alone and passes.
        EXPECT_TRUE(vx::test::MatchesGolden(first, golden));
        // A comparison that is not updatable never writes.
        EXPECT_THAT(message(vx::test::MatchesGolden(second, golden, 2, false)), Not(HasSubstr("rewritten")));
        EXPECT_EQ(vx::test::ReadPNG(golden).Pixels, first.Pixels);
    }
    // Two ways of not being allowed to rewrite: the update variable is not "1", or CI is set. In
    // both the difference is reported and the file keeps the first image.
    for (const auto& [update, ci] : {std::pair<const char*, const char*>{"0", nullptr}, {"1", "true"}}) {
        TGoldenEnvironment environment(update, ci);
        const ::testing::AssertionResult kept = vx::test::MatchesGolden(second, golden);
        EXPECT_FALSE(kept);
        EXPECT_THAT(message(kept), HasSubstr("1 pixel(s) differ")) << update;
        EXPECT_EQ(vx::test::ReadPNG(golden).Pixels, first.Pixels) << update;
    }
    {
        TGoldenEnvironment environment("1", "");
        // The report must name the difference as well as the rewrite, because the old golden is
        // replaced by then and can no longer be compared.
        const ::testing::AssertionResult changed = vx::test::MatchesGolden(second, golden);
        EXPECT_THAT(message(changed), HasSubstr("golden rewritten"));
        EXPECT_THAT(message(changed), HasSubstr("1 pixel(s) differ"));
        EXPECT_EQ(vx::test::ReadPNG(golden).Pixels, second.Pixels);
    }
    fs::remove_all(dir);
}

TEST(GLContext, ActivationNestsAndWishesLock)
{
    TFakeContext context;
    EXPECT_EQ(RaisedBy([&] { context.Activate(); }), "EGLContext: Context not created");
    EXPECT_EQ(RaisedBy([&] { context.SetActive(true); }), "EGLContext: Context not created");
    context.CreateContext(0);
    EXPECT_EQ(RaisedBy([&] { context.CreateContext(0); }), "EGLContext: Context already created");
    // With the flag off, the outermost Deactivate really releases the platform context, which the
    // counters below rely on. The flag is global and is switched back on further down.
    vIgnoreContextActivationFailures = false;
    context.Activate();
    context.Activate();
    EXPECT_EQ(CurrentGLContext(), &context);
    // Colour depth and options describe the context to be created, so they are locked while it is
    // active; after the last Deactivate the same setter works.
    EXPECT_EQ(RaisedBy([&] { context.SetColorBits(24); }), "EGLContext: Cannot alter an active context");
    EXPECT_EQ(RaisedBy([&] { context.SetOptions({rcoStereo}); }), "EGLContext: Cannot alter an active context");
    context.Deactivate();
    context.Deactivate();
    // Two activations and two deactivations reach the platform once each: the first Activate and
    // the last Deactivate do the work, and the calls between only change the nesting depth.
    EXPECT_EQ(context.activations, 1);
    EXPECT_EQ(context.deactivations, 1);
    EXPECT_EQ(CurrentGLContext(), nullptr);
    EXPECT_EQ(RaisedBy([&] { context.Deactivate(); }), "EGLContext: Unbalanced context activations");
    context.SetColorBits(24);
    EXPECT_EQ(context.ColorBits(), 24);

    // With the default flag the platform context is left current.
    vIgnoreContextActivationFailures = true;
    context.SetActive(true);
    context.SetActive(false);
    EXPECT_EQ(context.deactivations, 1);
}

TEST(GLContext, SharingGroupsStayIdentical)
{
    TFakeContext a, b, c;
    for (TFakeContext* x : {&a, &b, &c})
        x->CreateContext(0);
    a.ShareLists(&b);
    a.ShareLists(&c);
    // Sharing with the same partner again must not list it twice. b and c were never joined
    // directly, yet they end up in one group through a.
    a.ShareLists(&b);
    const std::vector<TGLContext*> group = {&a, &b, &c};
    for (TFakeContext* x : {&a, &b, &c})
        EXPECT_EQ(x->SharedContexts(), group);
    // A context is listed in its own group, so the search has to pass over b itself; the first
    // other member is a.
    EXPECT_EQ(b.FindCompatibleContext(), &a);
    b.DestroyContext();
    // Destroying b takes it out of every remaining member's list and empties its own, so nobody
    // keeps a pointer to a context that can no longer share.
    EXPECT_EQ(a.SharedContexts(), (std::vector<TGLContext*>{&a, &c}));
    EXPECT_EQ(c.SharedContexts(), (std::vector<TGLContext*>{&a, &c}));
    EXPECT_TRUE(b.SharedContexts().empty());
}

TEST(GLContext, EGLContextMessages)
{
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    ASSERT_TRUE(Is<TGLEGLContext>(context.get()));
    // 1 is not the handle of any bitmap device. The refusal leaves the object uncreated, and the
    // same object can then be created off-screen.
    EXPECT_EQ(RaisedBy([&] { context->CreateContext(1); }), "EGLContext: Output device not supported");
    EXPECT_FALSE(context->IsValid());
    context->CreateMemoryContext(0, 8, 8);
    EXPECT_EQ(context->Acceleration(), chaSoftware);
    // Lists can be shared only between contexts of a compatible kind, and the fake one is not an
    // EGL context.
    TFakeContext other;
    other.CreateContext(0);
    EXPECT_EQ(RaisedBy([&] { context->ShareLists(&other); }), "Exception: Incompatible contexts");
    TSink sink;
    EXPECT_EQ(RaisedBy([&] { GLContextManager->RemoveNotification(&sink); }),
              "EGLContext: Invalid notification removal");
    context->DestroyContext();
    EXPECT_EQ(context->Acceleration(), chaUnknown);
    EXPECT_FALSE(context->IsValid());
}

TEST(GLContext, ABitmapAsOutputDeviceGetsThePictureTheRightWayUpInItsFormat)
{
    // The top row red, the rows below green; each bitmap format gets the same picture, row 0 on top.
    struct TCase {
        TPixelFormat format;
        TBGRA red;
        TBGRA green;
    };
    // Colours are in blue, green, red, alpha order. Each channel is either 0 or 255, so the 16-bit
    // format can return them exactly despite its fewer bits.
    const TCase cases[] = {
        {pf24bit, {0, 0, 255, 255}, {0, 255, 0, 255}},
        {pf32bit, {0, 0, 255, 255}, {0, 255, 0, 255}},
        {pf16bit, {0, 0, 255, 255}, {0, 255, 0, 255}},
    };
    for (const TCase& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(4, 3);
        std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
        {
            const TGLBitmapDevice device(&bitmap);
            EXPECT_EQ(BitmapOfDevice(device.Handle()), &bitmap);
            context->CreateContext(device.Handle());
            context->Activate();
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom, so in a picture of height 3 the row y = 2 is the top
            // one. It has to arrive as row 0 of the bitmap.
            glScissor(0, 2, 4, 1);
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            // The picture is copied to the bitmap when the context is released or destroyed, so
            // both must happen while the device object still exists.
            context->Deactivate();
            context->DestroyContext();
        }
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(bitmap.GetPixelBGRA(x, 0), c.red) << c.format << " x " << x;
            EXPECT_EQ(bitmap.GetPixelBGRA(x, 2), c.green) << c.format << " x " << x;
        }
    }
    // A handle no device names, or an empty bitmap, is no output device.
    TBitmap empty;
    const TGLBitmapDevice device(&empty);
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    EXPECT_EQ(RaisedBy([&] { context->CreateContext(device.Handle()); }), "EGLContext: Output device not supported");
    TBitmap unnamed;
    // The address of a live bitmap is not enough. A handle is looked up among the existing device
    // objects, so an unregistered pointer gives nullptr.
    EXPECT_EQ(BitmapOfDevice(reinterpret_cast<std::uintptr_t>(&unnamed)), nullptr);
    EXPECT_EQ(RaisedBy([&] { context->CreateContext(reinterpret_cast<std::uintptr_t>(&unnamed)); }),
              "EGLContext: Output device not supported");
}

TEST(GLContext, ABitmapWhoseDeviceIsGoneIsNoLongerWritten)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(4, 3);
    const TBGRA before = bitmap.GetPixelBGRA(0, 0);
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    {
        // The device ends with this block while the context lives on. Activating, drawing and
        // releasing must still work; only the copy into the bitmap is dropped, and a copy would
        // show up as red.
        const TGLBitmapDevice device(&bitmap);
        context->CreateContext(device.Handle());
    }
    // Neither the release nor the destruction copies into a bitmap no device vouches for any more.
    context->Activate();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    context->Deactivate();
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), before);
    context->DestroyContext();
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), before);
}

TEST(GLContext, AnOffScreenSizeBeyondTheDriversLimitIsRefusedClearly)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    // One row of a million 32-bit pixels is only 4 MB, so the bitmap itself is no problem; the
    // width alone is what exceeds the limit.
    bitmap.SetSize(1000000, 1);
    const TGLBitmapDevice device(&bitmap);
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    const std::string error = RaisedBy([&] { context->CreateContext(device.Handle()); });
    // Searching backwards from position 0 tests whether the text starts this way. The rest of the
    // message is not compared.
    EXPECT_EQ(error.rfind("EGLContext: Off-screen size 1000000 x 1 exceeds the largest render buffer", 0), 0u) << error;
    EXPECT_FALSE(context->IsValid());
}

TEST(GLContext, LastContextNotificationsFireOnceNewestFirst)
{
    // The notifications fire when the last context goes, so none may be alive here; handlers left registered
    // would outlive this test's sinks.
    const int before = GLContextManager->ContextCount();
    ASSERT_EQ(before, 0);
    TSink first, second, removed, sink;
    {
        TFakeContext a, b;
        a.CreateContext(0);
        b.CreateContext(0);
        GLContextManager->LastContextDestroyNotification(&first, MakeMethod<&TSink::Fired>(&sink));
        GLContextManager->LastContextDestroyNotification(&removed, MakeMethod<&TSink::Fired>(&sink));
        GLContextManager->LastContextDestroyNotification(&second, MakeMethod<&TSink::Fired>(&sink));
        // A removed notification must not fire, which is why only two senders are expected below.
        GLContextManager->RemoveNotification(&removed);
        EXPECT_EQ(GLContextManager->ContextCount(), before + 2);
        // b is still created, so nothing fires yet. b goes at the end of the block, where its
        // destructor destroys the last platform context and fires both notifications.
        a.DestroyContext();
        EXPECT_TRUE(sink.senders.empty());
    }
    EXPECT_EQ(sink.senders, (std::vector<TObject*>{&second, &first}));
    // ContextCount counts context objects, not created platform contexts. While b's destructor is
    // destroying its context, both a and b still exist, so the handlers see two.
    EXPECT_EQ(sink.counts, (std::vector<int>{before + 2, before + 2}));
    TFakeContext c;
    c.CreateContext(0);
    c.DestroyContext();
    // Firing also used up the registrations, so another last context going adds no third entry.
    EXPECT_EQ(sink.senders.size(), 2u);
}

TEST(GLContext, TerminateKeepsAManagerWithLiveContexts)
{
    // Terminate must not touch the manager the other tests use, so a separate one takes its place
    // and the original is put back at the end.
    TGLContextManager* saved = GLContextManager;
    GLContextManager = new TGLContextManager();
    // The object registers with the manager when constructed, without CreateContext. That is
    // enough to keep the manager alive: Terminate is postponed, and deleting this last context
    // frees the manager and clears the global pointer.
    auto* context = new TFakeContext();
    GLContextManager->Terminate();
    EXPECT_NE(GLContextManager, nullptr);
    EXPECT_EQ(GLContextManager->ContextCount(), 1);
    delete context;
    EXPECT_EQ(GLContextManager, nullptr);
    GLContextManager = saved;
}

TEST(GLContext, DestroyedContextHandsTexturesToItsSibling)
{
    auto a = NewEGLContext();
    auto b = NewEGLContext();
    a->ShareLists(b.get());
    a->Activate();
    auto* texture = TGLContextHandle::CreateAndAllocate<TGLTextureHandle>();
    // A generated texture name becomes a texture object only when first bound; without this
    // glIsTexture would be false later even after a correct handover. The begin and end of the
    // query below serve the same purpose.
    glBindTexture(GL_TEXTURE_2D, texture->Handle());
    auto* query = TGLContextHandle::CreateAndAllocate<TGLOcclusionQueryHandle>();
    query->BeginOcclusionQuery();
    query->EndOcclusionQuery();
    const GLuint queryName = query->Handle();
    const GLuint textureName = texture->Handle();
    a->Deactivate();

    // Textures are shared within the group, so the handle moves to b under the same name. Queries
    // are not shared between contexts, so that handle is freed and loses both its name and its
    // context.
    a->DestroyContext();
    EXPECT_EQ(texture->RenderingContext(), b.get());
    EXPECT_EQ(texture->Handle(), textureName);
    EXPECT_EQ(query->Handle(), 0u);
    EXPECT_EQ(query->RenderingContext(), nullptr);
    EXPECT_EQ(b->OwnedHandles(), (std::vector<TGLContextHandle*>{texture}));

    b->Activate();
    EXPECT_TRUE(glIsTexture(textureName));
    EXPECT_FALSE(glIsQuery(queryName));
    b->Deactivate();
    // b is not current at this point; deleting the handle still takes it off its new owner's list.
    delete texture;
    delete query;
    EXPECT_TRUE(b->OwnedHandles().empty());
}

TEST(GLContextHandle, AllocationRules)
{
    TFakeContext context;
    context.CreateContext(0);
    EXPECT_THROW(TGLContextHandle::CreateAndAllocate<TGLVirtualHandle>(), EAssertionFailed); // none current
    context.Activate();
    // A virtual handle without OnAllocate gets no name, which counts as a failed allocation.
    // Passing false below accepts that and returns an empty handle, which no context lists.
    EXPECT_EQ(RaisedBy([] { TGLContextHandle::CreateAndAllocate<TGLVirtualHandle>(); }),
              "EGLContext: Auto-allocation failed");
    std::unique_ptr<TGLVirtualHandle> empty(TGLContextHandle::CreateAndAllocate<TGLVirtualHandle>(false));
    EXPECT_EQ(empty->Handle(), 0u);
    EXPECT_TRUE(context.OwnedHandles().empty());
    empty->DestroyHandle();

    TSink sink;
    TGLVirtualHandle named;
    named.OnAllocate = MakeMethod<&TSink::Allocate>(&sink);
    named.AllocateHandle();
    EXPECT_EQ(named.Handle(), 42u);
    EXPECT_EQ(named.RenderingContext(), &context);
    // Allocating again while a name is held is refused, since the first name would be lost without
    // being freed.
    EXPECT_THROW(named.AllocateHandle(), EAssertionFailed);
    named.DestroyHandle();
    EXPECT_EQ(named.Handle(), 0u);
    EXPECT_TRUE(context.OwnedHandles().empty());
    context.Deactivate();
}

TEST(GLContext, FailedDestroyKeepsOnlyTheUnprocessedHandles)
{
    vx::test::TGLStub stub;
    TSink sink;
    TGLVirtualHandle kept, refusing, destroyed;
    TFakeContext context;
    context.CreateContext(0);
    context.Activate();
    // The allocation order matters: handles are destroyed from the newest to the oldest, so
    // destroyed goes first, refusing throws and kept is never reached.
    for (TGLVirtualHandle* handle : {&kept, &refusing, &destroyed}) {
        handle->OnAllocate = MakeMethod<&TSink::Allocate>(&sink);
        handle->AllocateHandle();
    }
    refusing.OnDestroy = MakeMethod<&TSink::Refuse>(&sink);
    context.Deactivate();

    EXPECT_EQ(RaisedBy([&] { context.DestroyContext(); }), "Exception: refused");
    // The refusing handle left the list before its destruction was tried, so it is not tried
    // again. The context stays created, and a second DestroyContext finishes with kept.
    EXPECT_EQ(context.OwnedHandles(), (std::vector<TGLContextHandle*>{&kept}));
    EXPECT_EQ(destroyed.RenderingContext(), nullptr);
    EXPECT_EQ(kept.RenderingContext(), &context);
    refusing.OnDestroy = {};
    context.DestroyContext();
    EXPECT_EQ(kept.Handle(), 0u);
}

TEST(GLContext, FreedAfterAFailedDestroyLeavesNoReferences)
{
    // Frees itself even when destroying the platform context fails, as the off-screen context does.
    class TSwallowingContext : public TFakeContext {
    public:
        ~TSwallowingContext() override
        {
            try {
                DestroyContext();
            } catch (...) {
                // Marking the context invalid stops the base destructor from calling
                // DestroyContext again. A second exception there would leave a destructor and end
                // the program.
                valid = false;
            }
        }
    };
    vx::test::TGLStub stub;
    // Occlusion queries belong to core OpenGL from version 1.5, so the stub reports that version.
    stub.ReadDriver("1.5", "");
    TSink sink, notified;
    TGLVirtualHandle kept, second;
    TFakeContext sibling;
    sibling.CreateContext(0);
    auto* context = new TSwallowingContext();
    context->CreateContext(0);
    context->ShareLists(&sibling);
    context->Activate();
    for (TGLVirtualHandle* handle : {&kept, &second}) {
        handle->OnAllocate = MakeMethod<&TSink::Allocate>(&sink);
        handle->AllocateHandle();
    }
    // Not transferable, so destroyed in place, and that fails.
    std::unique_ptr<TGLOcclusionQueryHandle> query(new TGLOcclusionQueryHandle());
    // Name 9 stands for a successful allocation, as zero would mean none. The unary plus turns the
    // lambda into a plain function pointer, which the cast needs.
    stub.Override("glGenQueries", reinterpret_cast<void*>(+[](GLsizei, GLuint* names) { names[0] = 9; }));
    stub.Override("glDeleteQueries", reinterpret_cast<void*>(+[](GLsizei, const GLuint*) { throw Exception("lost"); }));
    query->AllocateHandle();
    context->Deactivate();
    const int contexts = GLContextManager->ContextCount();
    GLContextManager->LastContextDestroyNotification(&notified, MakeMethod<&TSink::Fired>(&sink));

    // Although destroying fails halfway, the object is going away, so no reference to it may
    // remain: not as current context, in the sibling's group, in its handles or in the manager's
    // count.
    delete context;
    EXPECT_EQ(CurrentGLContext(), nullptr);
    EXPECT_EQ(sibling.SharedContexts(), (std::vector<TGLContext*>{&sibling}));
    EXPECT_EQ(kept.RenderingContext(), nullptr);
    EXPECT_EQ(kept.Handle(), 0u);
    EXPECT_EQ(GLContextManager->ContextCount(), contexts - 1);
    sibling.DestroyContext();
    // The freed context no longer counts as created, so the last one going fires the notification.
    EXPECT_EQ(sink.senders, (std::vector<TObject*>{&notified}));
    // If the notification did not fire it is still registered and points to local sinks, so it has
    // to be withdrawn before they go.
    if (sink.senders.empty())
        GLContextManager->RemoveNotification(&notified);
}

TEST(GLContextHandle, DestroyHandleSwitchesToTheOwnerAndBack)
{
    auto owner = NewEGLContext();
    auto unrelated = NewEGLContext();
    owner->Activate();
    std::unique_ptr<TGLTextureHandle> texture(TGLContextHandle::CreateAndAllocate<TGLTextureHandle>());
    glBindTexture(GL_TEXTURE_2D, texture->Handle());
    const GLuint name = texture->Handle();
    owner->Deactivate();

    // The two contexts share nothing, so deleting the name here would address a different set of
    // textures. DestroyHandle makes the owner current for the deletion and then returns to this
    // context.
    unrelated->Activate();
    texture->DestroyHandle();
    EXPECT_EQ(CurrentGLContext(), unrelated.get());
    EXPECT_EQ(texture->Handle(), 0u);
    unrelated->Deactivate();
    // The name is deleted, not left to pile up until the context dies.
    owner->Activate();
    EXPECT_FALSE(glIsTexture(name));
    owner->Deactivate();
}

TEST(GLContextHandle, BuffersListsAndShaders)
{
    auto context = NewEGLContext();
    context->Activate();
    const float data[4] = {1, 2, 3, 4};
    std::unique_ptr<TGLVBOArrayBufferHandle> vbo(
        TGLBufferObjectHandle::CreateFromData<TGLVBOArrayBufferHandle>(data, sizeof data, GL_STATIC_DRAW_ARB));
    EXPECT_EQ(vbo->VBOTarget(), static_cast<GLuint>(GL_ARRAY_BUFFER_ARB));
    vbo->Bind();
    // Offset and size are in bytes: 4 and 4 replace the second float, so 2 becomes data[3], which
    // is 4.
    vbo->BufferSubData(4, 4, &data[3]);
    const auto* mapped = static_cast<const float*>(vbo->MapBuffer(GL_READ_ONLY_ARB));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[1], 4.0f);
    EXPECT_TRUE(vbo->UnmapBuffer());
    vbo->UnBind();

    std::unique_ptr<TGLListHandle> list(TGLContextHandle::CreateAndAllocate<TGLListHandle>());
    // GL_COMPILE records the call without running it. Setting the clear colour to zero before
    // CallList proves that the blue comes from replaying the list.
    list->NewList(GL_COMPILE);
    glClearColor(0, 0, 1, 1);
    list->EndList();
    glClearColor(0, 0, 0, 0);
    list->CallList();
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[2], 1.0f);

    std::unique_ptr<TGLProgramHandle> program(TGLContextHandle::CreateAndAllocate<TGLProgramHandle>());
    try {
        // The stray plus sign makes compilation fail. The program has no name yet, so the message
        // starts with the default one; the driver's own log follows and varies, so only its
        // presence is checked.
        program->AddShader(TGLFragmentShaderHandle::StaticClass(), "void main() { gl_FragColor = vec4(1.0) + ; }");
        ADD_FAILURE() << "no exception";
    } catch (const EGLShader& e) {
        const std::string prefix = "DefaultShaderName (TGLFragmentShaderHandle): \n";
        EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(e.Message().size(), prefix.size());
    }
    program->AddShader(TGLVertexShaderHandle::StaticClass(), "void main() { gl_Position = ftransform(); }");
    // level has to contribute to the output, because a linker may drop an unused uniform and the
    // lookup by name would then fail. The program must also be in use when the value is set.
    program->AddShader(TGLFragmentShaderHandle::StaticClass(),
                       "uniform float level; void main() { gl_FragColor = vec4(level); }");
    ASSERT_TRUE(program->LinkProgram()) << program->InfoLog();
    program->UseProgramObject();
    program->SetUniform1f("level", 0.5f);
    EXPECT_THROW(program->GetUniformLocation("missing"), EAssertionFailed);
    program->EndUseProgramObject();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context->Deactivate();
}

namespace {

std::string vStubLog;

GLhandleARB StubCreateShader(GLenum)
{
    return 7;
}

// The reported log length includes the terminating zero. Any other query gets 1, which makes
// compile status read as success.
void StubObjectParameter(GLhandleARB, GLenum pname, GLint* value)
{
    *value = pname == GL_OBJECT_INFO_LOG_LENGTH_ARB ? static_cast<GLint>(vStubLog.size() + 1) : 1;
}

void StubInfoLog(GLhandleARB, GLsizei maxLength, GLsizei* length, GLcharARB* log)
{
    // maxLength includes the terminator, so one byte is kept back for it. The 23-character warning
    // used below is reported as 24, copied as 23, and the zero goes to index 23.
    const GLsizei n = std::min<GLsizei>(maxLength - 1, static_cast<GLsizei>(vStubLog.size()));
    std::memcpy(log, vStubLog.data(), static_cast<size_t>(n));
    log[n] = 0;
    *length = n;
}

} // namespace

TEST(GLContextHandle, ShaderWarningsAndLostBuffersThroughTheStub)
{
    vx::test::TGLStub stub;
    stub.Override("glCreateShaderObjectARB", reinterpret_cast<void*>(&StubCreateShader));
    stub.Override("glCreateProgramObjectARB", reinterpret_cast<void*>(+[]() -> GLhandleARB { return 3; }));
    stub.Override("glGetObjectParameterivARB", reinterpret_cast<void*>(&StubObjectParameter));
    stub.Override("glGetInfoLogARB", reinterpret_cast<void*>(&StubInfoLog));
    TFakeContext context;
    context.CreateContext(0);
    context.Activate();
    {
        std::unique_ptr<TGLProgramHandle> program(TGLContextHandle::CreateAndAllocate<TGLProgramHandle>());
        program->Name = "Glow";
        vStubLog = "0:3(7): WaRnInG: unused";
        // The shader compiles, yet with true a warning in the log counts as an error, whatever its
        // capitals. It is raised before the shader is attached; with false the same log is
        // accepted.
        EXPECT_EQ(RaisedBy([&] { program->AddShader(TGLVertexShaderHandle::StaticClass(), "x", true); }),
                  "EGLShader: Glow (TGLVertexShaderHandle): \n0:3(7): WaRnInG: unused");
        EXPECT_EQ(stub.Count("glAttachObjectARB"), 0);
        program->AddShader(TGLVertexShaderHandle::StaticClass(), "x", false);
        EXPECT_EQ(stub.Count("glAttachObjectARB"), 1);
        // The shader handle is freed at the end in both cases.
        EXPECT_EQ(stub.Count("glDeleteObjectARB"), 2);
    }

    stub.Override("glGenBuffersARB", reinterpret_cast<void*>(+[](GLsizei, GLuint* names) { names[0] = 5; }));
    std::unique_ptr<TGLVBOElementArrayHandle> buffer(TGLContextHandle::CreateAndAllocate<TGLVBOElementArrayHandle>());
    // Without an override the stub's glUnmapBufferARB returns zero, which is GL_FALSE.
    EXPECT_FALSE(buffer->UnmapBuffer()); // the driver reports the contents as lost
    stub.Override("glUnmapBufferARB", reinterpret_cast<void*>(+[](GLenum) -> GLboolean { return 1; }));
    EXPECT_TRUE(buffer->UnmapBuffer());
    EXPECT_EQ(stub.Calls().back(), vx::test::TGLStub::Call("glUnmapBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB));
    // The buffer is freed while the context is still active, so the delete call can be counted
    // before the test ends.
    buffer.reset();
    EXPECT_EQ(stub.Count("glDeleteBuffersARB"), 1);
    context.Deactivate();
}
