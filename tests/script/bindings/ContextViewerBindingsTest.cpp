// The rendering-context, viewer and utility binding units: what they register, against the golden written from
// their lists, and scripts that reach the contexts, the state cache, the viewer, the cadencer and the utilities
// through them.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/window/GLScreen.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/ClassesStreams.h"
#include "script/bindings/GLContext_imp.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include "support/GLFixture.h"
#include "support/GLStub.h"

#include "BindingSceneFixtures.h"
#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <thread>

namespace vx {
namespace {

const std::vector<std::string> ContextUnits = {
    "XOpenGL_imp", "GLContext_imp",     "GLStrings_imp",  "GLWin32Context_imp", "GLUtils_imp",
    "GLState_imp", "GLWin32Viewer_imp", "GLCadencer_imp", "GLScreen_imp",
};

TEST(ContextViewerBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/ContextViewerBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(ContextUnits);
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(ContextViewerBindings, CountsOfEachUnit)
{
    // The lists' counts, less GLWin32Context_imp's CreateTempWnd (a window the caller would own and no bound routine
    // can destroy) and with GLWin32Viewer_imp's TOperation, which its Notification declaration names.
    struct Row {
        const char* Unit;
        int Classes, Methods, Properties, Routines, Constants, Types, Records, Arrays, Variables;
    } rows[] = {
        {"GLContext_imp", 22, 46, 24, 5, 0, 5, 1, 0, 3},   {"GLState_imp", 1, 20, 1, 0, 0, 3, 0, 0, 0},
        {"GLWin32Context_imp", 1, 5, 2, 0, 0, 0, 0, 0, 1}, {"GLWin32Viewer_imp", 1, 9, 3, 0, 0, 2, 0, 0, 0},
        {"GLCadencer_imp", 3, 10, 2, 0, 0, 2, 0, 0, 0},    {"GLScreen_imp", 1, 1, 0, 5, 1, 4, 1, 0, 3},
        {"GLUtils_imp", 1, 0, 0, 19, 0, 0, 0, 1, 0},       {"GLStrings_imp", 0, 0, 0, 0, 47, 0, 0, 0, 0},
        {"XOpenGL_imp", 0, 0, 0, 14, 0, 1, 0, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Unit);
        std::map<TBindingKind, int> c = CountsOfUnit(r.Unit);
        EXPECT_EQ(c[TBindingKind::Class], r.Classes);
        EXPECT_EQ(c[TBindingKind::Method], r.Methods);
        EXPECT_EQ(c[TBindingKind::Property], r.Properties);
        EXPECT_EQ(c[TBindingKind::Routine], r.Routines);
        EXPECT_EQ(c[TBindingKind::Constant], r.Constants);
        EXPECT_EQ(c[TBindingKind::RttiType], r.Types);
        EXPECT_EQ(c[TBindingKind::Record], r.Records);
        EXPECT_EQ(c[TBindingKind::ArrayType] + c[TBindingKind::DynamicArrayType] + c[TBindingKind::Alias], r.Arrays);
        EXPECT_EQ(c[TBindingKind::Variable], r.Variables);
    }
}

TEST(ContextViewerBindings, MessageTextsAreConstants)
{
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print glsFailedOpenFile; print '|'; print glsDot; print '|';\n"
                                            "  print glsCadencerNotDefinedEx; print '|'; print glsOCProxyObjects;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed,
              "Could not open file: %s|.|Error: Cadencer not defined for  the '%s' component|Proxy Objects");
}

// Scripts read and write a host variable through its definition (the symbol table's host-variable path); the
// definition is what the unit registered.
TKrellVariableDefinition* HostVariable(const std::string& name)
{
    // The OpenGL binding registers a vIgnoreOpenGLErrors of its own before this unit: this unit's is the newest.
    const std::vector<TKrellDefinition*> found = GlobalDefinitionList->FindDefs(name, dkVariable);
    return found.empty() ? nullptr : dynamic_cast<TKrellVariableDefinition*>(found.back());
}

TEST(ContextViewerBindings, VariablesAreTheEnginesOwn)
{
    struct Row {
        const char* Name;
        void* Address;
    } rows[] = {
        {"GLContextManager", &GLContextManager},
        {"vIgnoreOpenGLErrors", &GLContext::vIgnoreOpenGLErrors},
        {"vIgnoreContextActivationFailures", &vIgnoreContextActivationFailures},
        {"vSecondTextureUnitForbidden", &vSecondTextureUnitForbidden},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const TKrellVariableDefinition* v = HostVariable(r.Name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Address, r.Address);
    }

    const bool before = GLContext::vIgnoreOpenGLErrors;
    GLContext::vIgnoreOpenGLErrors = false;
    TKrellVariableDefinition* ignore = HostVariable("vIgnoreOpenGLErrors");
    ignore->SetVarValue(nullptr, Variant(true));
    EXPECT_TRUE(GLContext::vIgnoreOpenGLErrors);
    Variant read;
    ignore->GetVarValue(nullptr, read);
    EXPECT_TRUE(read.AsBoolean());
    GLContext::vIgnoreOpenGLErrors = before;
}

TEST(ContextViewerBindings, ASecondThreadSeesTheMainThreadsMapping)
{
    const TMapTexCoordMode before = xglMapTexCoordMode;
    xglMapTexCoordToMain();
    ASSERT_EQ(xglMapTexCoordMode, mtcmMain);
    TKrellVariableDefinition* mode = HostVariable("xglMapTexCoordMode");
    ASSERT_NE(mode, nullptr);
    int32_t seen = -1;
    TMapTexCoordMode ownOfThread = mtcmArbitrary;
    std::thread second([&] {
        Variant v;
        mode->GetVarValue(nullptr, v);
        seen = v.AsInteger();
        ownOfThread = xglMapTexCoordMode;
    });
    second.join();
    EXPECT_EQ(seen, static_cast<int32_t>(mtcmMain));
    // The thread has an instance of its own, which the read did not reach.
    EXPECT_EQ(ownOfThread, mtcmUndefined);

    // A write is one byte, the enumeration's, and reaches the main thread's instance.
    mode->SetVarValue(nullptr, Variant(static_cast<int32_t>(mtcmSecond)));
    EXPECT_EQ(xglMapTexCoordMode, mtcmSecond);
    EXPECT_EQ(vSecondTextureUnitForbidden, false);
    xglMapTexCoordMode = before;
}

TEST(ContextViewerBindings, TextureUnitsAreCheckedBeforeTheCacheIsIndexed)
{
    TGLStateCache cache;
    THostObjects objects({{"Cache", &cache}});
    TPascalRun run = RunPascalProgram("begin\n"
                                      "  print Cache.GetGLCurrentTexture(7);\n"
                                      "  Cache.ResetGLTexture(7);\n"
                                      "  print Cache.GetGLCurrentTexture(7);\n"
                                      "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "0-1");
    for (const char* call :
         {"print Cache.GetGLCurrentTexture(8)", "Cache.ResetGLTexture(-1)", "Cache.SetGLCurrentTexture(8, 0, 0)"}) {
        SCOPED_TRACE(call);
        std::string error;
        run = RunPascalProgram(std::string("begin\n  try\n    ") + call +
                                   ";\n  except\n    print 'caught';\n  end;\nend.",
                               nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(run.Printed, "caught");
        EXPECT_NE(error.find("List index out of bounds ("), std::string::npos) << error;
    }
}

// The material of one face at a time, GL_FRONT ($404) or GL_BACK ($405): the cache's slot of any other is refused
// before it is indexed. Polygon modes take both faces ($408) too, and a mode already set is not sent again.
TEST(ContextViewerBindings, MaterialFacesAreCheckedBeforeTheCacheIsIndexed)
{
    test::TGLStub stub;
    TGLStateCache cache;
    THostObjects objects({{"Cache", &cache}});
    std::string error;
    const TPascalRun run = RunPascalProgram(
        "var v: TVector;\nbegin\n"
        "  v := VectorMake(0.5, 0.5, 0.5, 1);\n"
        "  Cache.SetGLMaterialColors($405, v, v, v, v, 7); Cache.SetGLMaterialAlphaChannel($404, 0.25);\n"
        "  Cache.SetGLPolygonMode($408, $1B01); Cache.SetGLPolygonMode($404, $1B01);\n"
        "  try Cache.SetGLMaterialAlphaChannel($408, 0.5); except print 'both'; end;\n"
        "  Cache.SetGLMaterialColors(0, v, v, v, v, 7);\n"
        "end.",
        nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "both");
    EXPECT_EQ(error, "Range check error");
    // Four colours and the shininess of the back; the front's diffuse with its new alpha; one polygon mode.
    EXPECT_EQ(stub.Count("glMaterialfv"), 5);
    EXPECT_EQ(stub.Count("glMateriali"), 1);
    EXPECT_EQ(stub.Count("glPolygonMode"), 1);
}

// A context with no device behind it: enough to hold its options.
class TOptionsOnlyContext : public TGLContext {
public:
    bool IsValid() const override { return false; }
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }

protected:
    void DoActivate() override {}
    void DoDeactivate() override {}
    void DoCreateContext(std::uintptr_t) override {}
    void DoCreateMemoryContext(std::uintptr_t, int, int, int) override {}
    void DoShareLists(TGLContext*) override {}
    void DoDestroyContext() override {}
};

TEST(ContextViewerBindings, TheContextsDestroyEventCallsTheScript)
{
    TOptionsOnlyContext context;
    THostObjects objects({{"Ctx", &context}});
    const TPascalRun run =
        RunPascalProgram("procedure Gone(Sender: TObject); begin print ' gone'; end;\n"
                         "begin Ctx.OnDestroyContext := Gone; print Ctx.OnDestroyContext <> nil; end.",
                         nullptr, [&](TKrellBaseScripter&) { context.OnDestroyContext(&context); });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true gone");
}

class TNotified : public TObject {
    VX_CLASS(TNotified, TObject)
public:
    void Fired(TObject* Sender) { Senders.push_back(Sender); }
    std::vector<TObject*> Senders;
};

// A manager of the test's own stands in for the engine's while a context counted by it lives.
struct TOwnContextManager {
    TOwnContextManager() { GLContextManager = &Manager; }
    ~TOwnContextManager() { GLContextManager = Kept; }
    TOwnContextManager(const TOwnContextManager&) = delete;
    TOwnContextManager& operator=(const TOwnContextManager&) = delete;
    TGLContextManager* const Kept = GLContextManager;
    TGLContextManager Manager;
};

// The manager calls a script's routines, newest first and each with the object given with it, when its last
// created context goes; a routine whose script has ended is not called.
TEST(ContextViewerBindings, TheLastContextsDestructionCallsTheScript)
{
    TOwnContextManager own;
    TOptionsOnlyContext first;
    TOptionsOnlyContext second;
    THostObjects objects({{"First", &first}, {"Second", &second}});
    const char* const program =
        "procedure Gone(Sender: TObject); begin if Sender = First then print ' first' else print ' other'; end;\n"
        "procedure Also(Sender: TObject); begin print ' also:' + IntToStr(Ord(Sender = Second)); end;\n"
        "begin GLContextManager.LastContextDestroyNotification(First, Gone);\n"
        "  GLContextManager.LastContextDestroyNotification(Second, Also); print GLContextManager.ContextCount; end.";
    auto context = std::make_unique<TOptionsOnlyContext>();
    context->CreateContext(0);
    TPascalRun run = RunPascalProgram(program, nullptr, [&](TKrellBaseScripter&) { context.reset(); });
    EXPECT_EQ(run.Error, "");
    // Three contexts registered with the manager (first, second and the counted one); Also was given last.
    EXPECT_EQ(run.Printed, "3 also:1 first");

    // The script ends with its routines given to the manager: they leave its list with it, while what the host
    // gave for the same object stays and is called at the last context's end.
    context = std::make_unique<TOptionsOnlyContext>();
    context->CreateContext(0);
    TNotified host;
    own.Manager.LastContextDestroyNotification(&first, MakeMethod<&TNotified::Fired>(&host));
    for (int runs = 0; runs < 2; ++runs) {
        run = RunPascalProgram(program);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "3");
    }
    EXPECT_THROW(own.Manager.RemoveNotification(&second), EGLContext);
    context.reset();
    EXPECT_EQ(host.Senders, std::vector<TObject*>{&first});
    // The host's record was taken off as it was told: removing one now finds none.
    EXPECT_THROW(own.Manager.RemoveNotification(&first), EGLContext);
}

TEST(ContextViewerBindings, OptionsAndStatesAreSets)
{
    test::TGLStub stub;
    TGLStateCache cache;
    TOptionsOnlyContext context;
    THostObjects objects({{"Cache", &cache}, {"Ctx", &context}});
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  Cache.SetGLState(stBlend); Cache.SetGLState(stFog); "
                                            "Cache.SetGLState(stFog);\n"
                                            "  print stBlend in Cache.States; print stLighting in Cache.States;\n"
                                            "  Cache.UnSetGLState(stBlend); print stBlend in Cache.States; print ' ';\n"
                                            "  Ctx.Options := [rcoStereo]; print rcoStereo in Ctx.Options;\n"
                                            "  print rcoDoubleBuffered in Ctx.Options;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truefalsefalse truefalse");
    // A state already set is not sent again.
    EXPECT_EQ(stub.Count("glEnable"), 2);
    EXPECT_EQ(stub.Count("glDisable"), 1);
    EXPECT_TRUE(cache.States().Contains(stFog));
    EXPECT_FALSE(cache.States().Contains(stBlend));
    EXPECT_TRUE(context.Options().Contains(rcoStereo));
    EXPECT_FALSE(context.Options().Contains(rcoDoubleBuffered));
}

TEST(ContextViewerBindings, UtilityRoutines)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print RoundUpToPowerOf2(5); print RoundDownToPowerOf2(5); print IsPowerOf2(64); print IsPowerOf2(6);",
         "84truefalse"},
        {"print TryStrToFloat('2.5', e); print e;", "true2.5"},
        {"e := 9; print TryStrToFloat('x', e);", "false"},
        // The default applies without a second argument.
        {"print StrToFloatDef('x'); print StrToFloatDef('x', 7); print StrToFloatDef('1.25', 7);", "071.25"},
        {"print TryStringToColorAdvanced('$FF', c); print c;", "true255"},
        {"print StringToColorAdvancedSafe('not a colour', 12);", "12"},
        // Words widened from a script array, and from the square-root table read as words: bytes 0, 15 and 22, 27
        // (255 * sqrt(i / 255) truncated) make 15 * 256 and 22 + 27 * 256.
        {"SetLength(w, 2); w[0] := 65535; w[1] := 7; SetLength(d, 2); WordToIntegerArray(w, d, 2);\n"
         "  print d[0]; print ' '; print d[1];",
         "65535 7"},
        {"SetLength(d, 2); WordToIntegerArray(GetSqrt255Array, d, 2); print d[0]; print ' '; print d[1];", "3840 6934"},
        // The table holds 128 words, d two Integers, w two Words.
        {"SetLength(d, 200); try WordToIntegerArray(GetSqrt255Array, d, 129); except on E: Exception do "
         "print E.Message; end;",
         "Invalid pointer"},
        {"SetLength(w, 3); SetLength(d, 2); try WordToIntegerArray(w, d, 3); except on E: Exception do "
         "print E.Message; end;",
         "Invalid pointer"},
        {"SetLength(d, 2); try WordToIntegerArray(12345, d, 1); except on E: Exception do print E.Message; end;",
         "Invalid pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(
            std::string("var e: Double; c: TColor; w: array of Word; d: array of Integer;\nbegin\n  ") + c.Statements +
            "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(ContextViewerBindings, CRLFLinesThroughAScriptStream)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream stream;
    THostObjects objects({{"S", &stream}});
    TPascalRun run = RunPascalProgram("begin\n  WriteCRLFString(S, 'first');\n  WriteCRLFString(S, 'second');\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())),
              "first\r\nsecond\r\n");
    stream.SetPosition(0);
    run = RunPascalProgram("begin\n  print ReadCRLFString(S); print '|'; print ReadCRLFString(S);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "first|second");

    std::string error;
    run = RunPascalProgram("begin\n  try ReadCRLFString(nil); except print 'caught'; end;\nend.", nullptr,
                           [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "caught");
    EXPECT_EQ(error, "Invalid pointer");
}

TEST(ContextViewerBindings, DevicesAreHandleIdsNeverTruncatedAddresses)
{
    // A window surface's device is a 32-bit id already and stays itself.
    EXPECT_EQ(ScriptDeviceId(77), 77u);
    EXPECT_EQ(DeviceOfScriptId(77), 77u);
    // A wider device gets one id, the same each time, which gives the device back.
    const std::uintptr_t wide = (std::uintptr_t{1} << 40) + 0x1234;
    const uint32_t id = ScriptDeviceId(wide);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, static_cast<uint32_t>(wide));
    EXPECT_EQ(ScriptDeviceId(wide), id);
    EXPECT_EQ(DeviceOfScriptId(id), wide);
    EXPECT_NE(ScriptDeviceId(wide + 8), id);
}

// A subscriber that keeps the times of its last step.
class TTimesProbe : public TGLCadenceAbleComponent {
    VX_CLASS(TTimesProbe, TGLCadenceAbleComponent)
public:
    using TGLCadenceAbleComponent::TGLCadenceAbleComponent;
    void DoProgress(const TProgressTimes& times) override { Steps.push_back(times); }
    std::vector<TProgressTimes> Steps;
};

TEST(ContextViewerBindings, AScriptDrivesTheStageThroughTheCadencer)
{
    TStageRig rig;
    TTimesProbe subscriber(nullptr);
    THostObjects objects({{"Cad", rig.Cadencer()}, {"Sub", &subscriber}});
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  Cad.Subscribe(Sub);\n"
                                            "  Cad.CurrentTime := 0.5;\n"
                                            "  Cad.Progress;\n"
                                            "  print Cad.CurrentTime; print ' '; print Cad.IsBusy;\n"
                                            "  Cad.CurrentTime := 1.25;\n"
                                            "  Cad.Progress;\n"
                                            "  print ' '; print Cad.GetCurrentTime;\n"
                                            "  Cad.UnSubscribe(Sub);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "0.5 false 1.25");
    EXPECT_EQ(rig.StageSteps(), 2);
    // The subscriber's steps that moved time (the engine adds a still step after each).
    std::vector<TProgressTimes> moving;
    for (const TProgressTimes& t : subscriber.Steps)
        if (t.deltaTime != 0)
            moving.push_back(t);
    ASSERT_EQ(moving.size(), 2u);
    EXPECT_DOUBLE_EQ(moving[0].deltaTime, 0.5);
    EXPECT_DOUBLE_EQ(moving[0].newTime, 0.5);
    EXPECT_DOUBLE_EQ(moving[1].deltaTime, 0.75);
    EXPECT_DOUBLE_EQ(moving[1].newTime, 1.25);
    EXPECT_EQ(rig.Cadencer()->SubscriberCount(), 0);
}

// The cadencer publishes OnProgress, which scripts reach by type information: each step the host runs calls the
// script's routine with the cadencer as sender.
TEST(ContextViewerBindings, TheCadencersOnProgressRunsTheScriptsRoutine)
{
    TStageRig rig;
    THostObjects objects({{"Cad", rig.Cadencer()}});
    const TPascalRun run = RunPascalProgram(
        "procedure Tick(Sender: TObject); begin print Sender = Cad; print Cad.CurrentTime; print ' '; end;\n"
        "begin\n  Cad.OnProgress := Tick;\nend.",
        nullptr, [&](TKrellBaseScripter&) {
            rig.Cadencer()->SetCurrentTime(0.5);
            rig.Cadencer()->Progress();
            rig.Cadencer()->SetCurrentTime(2);
            rig.Cadencer()->Progress();
        });
    EXPECT_EQ(run.Error, "");
    // Each Progress runs the step that moves time and the still step the engine adds after it.
    EXPECT_EQ(run.Printed, "true0.5 true0.5 true2 true2 ");
    EXPECT_FALSE(rig.Cadencer()->OnProgress.Assigned());
}

TEST(ContextViewerBindings, ViewerFrameRateBeforeItsFirstPaint)
{
    const std::unique_ptr<TComponent> viewer(NewStageViewer());
    THostObjects objects({{"Viewer", viewer.get()}});
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print Viewer.FramesPerSecondText; print '|';\n"
                                            "  print Viewer.FramesPerSecondText(3); print '|';\n"
                                            "  print Viewer.FramesPerSecond; print '|'; print Viewer.MouseInControl;\n"
                                            "  print '|'; print Viewer.RenderDC;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "0.0 FPS|0.000 FPS|0|false|0");
}

TEST(ContextViewerBindings, ViewerNotificationTakesInsertionsAndRefusesALiveRemoval)
{
    const std::unique_ptr<TComponent> viewer(NewStageViewer());
    THostObjects objects({{"Viewer", viewer.get()}});
    std::string error;
    const TPascalRun run =
        RunPascalProgram("var s: TGLStage; cam: TGLCamera;\nbegin\n"
                         "  s := TGLStage.Create(nil); cam := s.Objects.AddNewChild(TGLCamera); Viewer.Camera := cam;\n"
                         "  Viewer.Notification(cam, opInsert); print Viewer.Camera = cam; print Ord(opRemove);\n"
                         "  try\n    Viewer.Notification(cam, opRemove);\n  except\n    print 'refused';\n  end;\n"
                         "  print Viewer.Camera = cam; s.Free; print Viewer.Camera = nil;\n"
                         "end.",
                         nullptr, [&](TKrellBaseScripter& sc) { error = sc.Error->Description; });
    EXPECT_EQ(run.Error, "");
    // The camera's own destruction still reaches the viewer: the refused notice left the link in place.
    EXPECT_EQ(run.Printed, "true1refusedtruetrue");
    EXPECT_EQ(error, "Cannot notify the removal of a live component");
}

// A cadenced component takes the notices of its cadencer: a script's insertion notice passes, a removal notice of a
// live cadencer is refused and the link stays.
TEST(ContextViewerBindings, CadencedComponentNotificationRefusesALiveRemoval)
{
    TGLCadencer cadencer(nullptr);
    TGLCadencedComponent component(nullptr);
    component.SetCadencer(&cadencer);
    THostObjects objects({{"Comp", &component}, {"Cad", &cadencer}});
    std::string error;
    const TPascalRun run =
        RunPascalProgram("begin\n  Comp.Notification(Cad, opInsert);\n"
                         "  try Comp.Notification(Cad, opRemove); except print 'refused'; end;\nend.",
                         nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "refused");
    EXPECT_EQ(error, "Cannot notify the removal of a live component");
    EXPECT_EQ(component.Cadencer(), &cadencer);
}

TEST(ContextViewerBindings, ScreenModesOfTheDisplay)
{
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  ReadVideoModes;\n"
                                            "  print MaxVideoModes;\n"
                                            "  try\n"
                                            "    SetFullscreenMode(MaxVideoModes);\n"
                                            "  except\n"
                                            "    print 'refused';\n"
                                            "  end;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "200refused");
}

// vVideoModes is the engine's own list: each read shows the elements it holds then, and a script neither assigns it
// nor changes it through the records it reads.
TEST(ContextViewerBindings, ScriptsReadTheEnginesModeList)
{
    struct TRestore {
        std::vector<TVideoMode> Saved = vVideoModes;
        ~TRestore() { vVideoModes = Saved; }
    } restore;
    vVideoModes = {{640, 480, 16, 60, "640 x 480"}, {800, 600, 32, 75, "800 x 600"}};
    const std::string read = "begin\n"
                             "  print Length(vVideoModes);\n"
                             "  for i := 0 to Length(vVideoModes) - 1 do begin\n"
                             "    m := vVideoModes[i];\n"
                             "    print ' ' + IntToStr(m.Width) + 'x' + IntToStr(m.Height) + ':' + IntToStr(m.ColorDepth) +\n"
                             "      '@' + IntToStr(m.MaxFrequency) + ' ' + m.Description;\n"
                             "  end;\n"
                             "end.";
    // TVideoMode is registered by its fields alone: a field read as an argument comes from the record's own fields,
    // not from host memory the record does not have.
    TPascalRun run = RunPascalProgram("var m: TVideoMode;\nbegin print IntToStr(m.Width); end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "0");
    run = RunPascalProgram("var i: Integer; m: TVideoMode;\n" + read);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "2 640x480:16@60 640 x 480 800x600:32@75 800 x 600");

    // What the engine changes after the start-up is what the next read shows.
    vVideoModes[0].Description = "desktop";
    vVideoModes.push_back({1024, 768, 24, 0, ""});
    run = RunPascalProgram("var i: Integer; m: TVideoMode;\n" + read);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "3 640x480:16@60 desktop 800x600:32@75 800 x 600 1024x768:24@0 ");
    vVideoModes.clear();
    run = RunPascalProgram("var i: Integer; m: TVideoMode;\n" + read);
    EXPECT_EQ(run.Printed, "0");

    // Neither the records read nor the variable itself are the script's to write.
    vVideoModes = {{640, 480, 16, 60, "640 x 480"}};
    run = RunPascalProgram("var m: TVideoMode;\nbegin\n  m := vVideoModes[0]; print m.Width; m.Width := 1;\nend.");
    EXPECT_EQ(run.Printed, "640");
    EXPECT_EQ(run.Error.substr(0, 37), "Cannot write read-only property Width") << run.Error;
    run = RunPascalProgram("var a: Variant;\nbegin\n  a := vVideoModes;\n  vVideoModes := a;\nend.");
    EXPECT_EQ(run.Error.substr(0, 40), "Cannot write read-only property vVideoMo") << run.Error;
    EXPECT_EQ(vVideoModes.size(), 1u);
    EXPECT_EQ(vVideoModes[0].Width, 640);
}

// An element read copies the element the engine holds at that moment, also when a routine the script calls changes the
// list between two reads, and an index outside the list is a range error.
TEST(ContextViewerBindings, AnElementOfTheModeListIsReadFromTheListOfTheMoment)
{
    struct TOneMode : TDisplayModeSource {
        TDisplayModeRecord Desktop() override { return {32, 1280, 1024, 60}; }
        bool EnumDisplaySettings(int number, TDisplayModeRecord& mode) override
        {
            mode = {32, 1024, 768, 60};
            return number == 0;
        }
        bool TestMode(const TDisplayModeRecord& mode) override { return mode.PelsWidth == 1024; }
        bool ChangeMode(const TDisplayModeRecord&) override { return false; }
        void RestoreMode() override {}
    } display;
    struct TRestore {
        std::vector<TVideoMode> Saved = vVideoModes;
        int SavedCount = vNumberVideoModes;
        ~TRestore()
        {
            SetDisplayModeSource(nullptr);
            vVideoModes = Saved;
            vNumberVideoModes = SavedCount;
        }
    } restore;
    SetDisplayModeSource(&display);
    vVideoModes = {{640, 480, 16, 60, "640 x 480"}};
    const TPascalRun run = RunPascalProgram(
        "var i: Integer; s: String;\n"
        "begin\n"
        "  print IntToStr(vVideoModes[0].Width) + ' ' + vVideoModes[0].Description;\n"
        "  ReadVideoModes;\n"
        "  print ' ' + IntToStr(Length(vVideoModes)) + ' ' + IntToStr(vVideoModes[0].Width) + ' ' +\n"
        "    IntToStr(vVideoModes[1].Height);\n"
        "  s := '';\n"
        "  for i := 0 to 1 do s := s + vVideoModes[i].Description + ';';\n"
        "  print ' ' + s;\n"
        "  try print vVideoModes[Length(vVideoModes)].Width; except on E: Exception do print ' ' + E.Message; end;\n"
        "  try print vVideoModes[-1].Width; except on E: Exception do print ' ' + E.Message; end;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "640 640 x 480 " + std::to_string(MaxVideoModes) +
                               " 1280 768 default;1024 x 768, 32 bpp; Range check error Range check error");
}

// The script names the bitmap by its device id; the engine copies the screen there as for its own callers, and
// into nothing for an id that names no bitmap.
TEST(ContextViewerBindings, ScreenImageIntoABitmapDevice)
{
    auto filled = [](TBitmap& bitmap) {
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(6, 5);
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                bitmap.SetPixelBGRA(x, y, TBGRA{255, 0, 0, 255});
    };
    // A red window at the screen's corner, painted once the event loop has run. The widget toolkit is started for
    // this test alone, so that the engine's contexts stay its own in the others.
    int argc = 1;
    char name[] = "script_bindings_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> toolkit;
    if (QCoreApplication::instance() == nullptr)
        toolkit = std::make_unique<QApplication>(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setGeometry(0, 0, 40, 30);
    window.show();
    TBitmap scripted, direct;
    filled(scripted);
    TGLBitmapDevice directDevice(&direct);
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        filled(direct);
        ReadScreenImage(directDevice.Handle(), 1, 1, TRectangle{0, 0, 4, 3});
    } while (direct.GetPixelBGRA(1, 1) != TBGRA{0, 0, 255, 255} && timer.elapsed() < 10000);
    ASSERT_EQ(direct.GetPixelBGRA(1, 1), (TBGRA{0, 0, 255, 255}));
    TGLBitmapDevice scriptedDevice(&scripted);
    const uint32_t id = ScriptDeviceId(scriptedDevice.Handle());
    const std::string calls = "  ReadScreenImage(" + std::to_string(id + 1) + ", 0, 0, r);\n" + "  ReadScreenImage(" +
                              std::to_string(id) + ", 1, 1, r);\n";
    const TPascalRun run = RunPascalProgram("var r: TRectangle;\nbegin\n"
                                            "  r.Left := 0; r.Top := 0; r.Width := 4; r.Height := 3;\n" +
                                            calls + "end.");
    EXPECT_EQ(run.Error, "");
    for (int y = 0; y < scripted.Height(); ++y)
        for (int x = 0; x < scripted.Width(); ++x)
            EXPECT_EQ(scripted.GetPixelBGRA(x, y), direct.GetPixelBGRA(x, y)) << x << ", " << y;
    // Outside the destination rectangle the bitmap keeps its own pixels.
    EXPECT_EQ(scripted.GetPixelBGRA(0, 0), (TBGRA{255, 0, 0, 255}));
    EXPECT_EQ(scripted.GetPixelBGRA(5, 4), (TBGRA{255, 0, 0, 255}));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Handles made by scripts in the fixture's current context.
class ContextHandleScripts : public test::TGLFixture {};

TEST_F(ContextHandleScripts, CreateAndAllocateDefaultsToFailingWithoutAName)
{
    THostObjects objects({{"Ctx", Context}});
    std::string error;
    TPascalRun run = RunPascalProgram("var h: TGLListHandle;\nbegin\n"
                                      "  h := TGLListHandle.CreateAndAllocate;\n"
                                      "  print h.Handle <> 0;\n"
                                      "  h.Free;\n"
                                      "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true");
    EXPECT_TRUE(Context->OwnedHandles().empty());

    // A virtual handle without its event gets no name: with False it stays 0, without an argument True applies.
    run = RunPascalProgram("var h: TGLVirtualHandle;\nbegin\n"
                           "  h := TGLVirtualHandle.CreateAndAllocate(False);\n"
                           "  print h.Handle;\n"
                           "  h.Free;\n"
                           "  try\n"
                           "    h := TGLVirtualHandle.CreateAndAllocate;\n"
                           "    print 'made';\n"
                           "  except\n"
                           "    print ' refused';\n"
                           "  end;\n"
                           "end.",
                           nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "0 refused");
    EXPECT_EQ(error, "Auto-allocation failed");
}

// A virtual handle's name comes from the script's OnAllocate (a var parameter) and goes through its OnDestroy.
TEST_F(ContextHandleScripts, VirtualHandleEventsAreTheScriptsRoutines)
{
    const TPascalRun run =
        RunPascalProgram("var h: TGLVirtualHandle;\n"
                         "procedure Made(sender: TGLVirtualHandle; var handle: Cardinal); begin handle := 77; end;\n"
                         "procedure Gone(sender: TGLVirtualHandle; var handle: Cardinal);\n"
                         "begin print ' gone' + IntToStr(handle) + IntToStr(sender.Tag); end;\n"
                         "begin\n"
                         "  h := TGLVirtualHandle.Create; h.Tag := 5; h.OnAllocate := Made; h.OnDestroy := Gone;\n"
                         "  h.AllocateHandle; print h.Handle; h.DestroyHandle; h.Free;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "77 gone775");
}

// Buffer data comes from script arrays and from memory the engine handed out; a mapping is such memory, its size
// long, while the buffer stays mapped and bound.
TEST_F(ContextHandleScripts, BufferDataFromScriptArraysAndMappings)
{
    auto copy = std::make_unique<TGLVBOArrayBufferHandle>();
    copy->AllocateHandle();
    THostObjects objects({{"Dest", copy.get()}});
    std::vector<std::string> errors;
    const TPascalRun run = RunPascalProgram(
        "var h: TGLVBOArrayBufferHandle; b: array of Byte; i, n: Integer; p: Variant;\n"
        "procedure Fill(q: Variant; size: Integer);\n"
        "begin try Dest.BindBufferData(q, size, $88E4); print ' taken'; except print ' refused'; end; end;\n"
        "begin\n"
        "  SetLength(b, 8); for i := 0 to 7 do b[i] := 10 + i;\n"
        "  h := TGLVBOArrayBufferHandle.CreateFromData(b, 8, $88E4);\n"
        "  print h.Target; print ' '; print h.VBOTarget;\n"
        "  Fill(b, 9); n := 12345; Fill(n, 1); Fill(nil, 8);\n"
        "  try Dest.BufferSubData(0, 4, nil); except print ' nil refused'; end;\n"
        "  h.Bind; p := h.MapBuffer($88B8);\n"
        "  Fill(p, 9); Fill(p, 8);\n"
        "  h.Bind; print ' '; print h.UnmapBuffer; Fill(p, 8);\n"
        "  h.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "34962 34962 refused refused taken nil refused refused taken true refused");

    // The copy holds the bytes the script put in the first buffer, read through its mapping.
    copy->Bind();
    const auto* bytes = static_cast<const uint8_t*>(copy->MapBuffer(GL_READ_ONLY_ARB));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));
    copy->UnmapBuffer();
    copy->UnBind();
}

// A mapping for reading gives its bytes to routines that read; one that would write there is refused. A mapping for
// reading and writing takes the write.
TEST_F(ContextHandleScripts, AReadOnlyMappingRefusesWrites)
{
    const TPascalRun run = RunPascalProgram(
        "var h: TGLVBOArrayBufferHandle; b: array of Byte; w: array of Word; d: array of Integer; i: Integer;\n"
        "  p: Variant;\n"
        "procedure Convert(src, dst: Variant);\n"
        "begin try WordToIntegerArray(src, dst, 2); print ' taken'; except print ' refused'; end; end;\n"
        "begin\n"
        "  SetLength(b, 8); for i := 0 to 7 do b[i] := i + 1; SetLength(w, 2); w[0] := 513; w[1] := 7;\n"
        "  SetLength(d, 2);\n"
        "  h := TGLVBOArrayBufferHandle.CreateFromData(b, 8, $88E4);\n"
        "  h.Bind; p := h.MapBuffer($88B8);\n"
        "  Convert(p, d); print ' '; print d[0]; print ' '; print d[1]; Convert(w, p);\n"
        "  h.Bind; h.UnmapBuffer;\n"
        "  h.Bind; p := h.MapBuffer($88BA); Convert(w, p);\n"
        "  h.Bind; h.UnmapBuffer; h.Bind; p := h.MapBuffer($88B8); Convert(p, d); print ' '; print d[0];\n"
        "  h.Bind; h.UnmapBuffer; h.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Words of the bytes 1, 2 and 3, 4 little-endian: 513 and 1027. After the write the first Integer holds 513.
    EXPECT_EQ(run.Printed, " taken 513 1027 refused taken taken 513");
}

TEST_F(ContextHandleScripts, AbstractMembersRaiseThroughTheDeclaringClass)
{
    // The fixture's context class has no binding of its own: scripts reach it through TGLContext's declarations.
    THostObjects objects({{"Ctx", Context}});
    std::string error;
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print Ctx.Active; print ' ';\n"
                                            "  try\n"
                                            "    print Ctx.IsValid;\n"
                                            "  except\n"
                                            "    print 'abstract';\n"
                                            "  end;\n"
                                            "end.",
                                            nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "true abstract");
    EXPECT_EQ(error, "Abstract Error");
    EXPECT_TRUE(Context->IsValid());
}

} // namespace
} // namespace vx
