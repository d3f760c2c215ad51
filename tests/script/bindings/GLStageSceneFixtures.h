// A scene for the scene-graph bindings' scripts, made apart from the script headers (the scene's and the script
// compiler's headers cannot meet in one source file).
#pragma once

#include "rtl/TypInfo.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string>

namespace vx {

class TComponent;
class TObject;

class TStageScene {
public:
    TStageScene();
    ~TStageScene();
    TStageScene(const TStageScene&) = delete;
    TStageScene& operator=(const TStageScene&) = delete;

    // The scene, and the scene object of that name (nil when there is none).
    TComponent* Stage() const;
    TObject* Find(const std::string& name) const;
    int ChildCount(const std::string& name) const;
    std::array<float, 4> AbsolutePosition(const std::string& name) const;
    std::array<float, 16> Matrix(const std::string& name) const;
    // A unit cube of that name at the origin, under the scene's objects.
    TObject* AddCube(const std::string& name);
    // A camera at (0, 0, 10) looking at the origin, seen through a 64 x 64 memory viewer, made on the first call.
    TComponent* Viewer();
    TObject* Buffer();
    // Fires the memory viewer's buffer's ViewerBeforeRender, as its viewer does before a frame.
    void FireViewerBeforeRender();
    // The camera the memory viewer looks through (nil once it is gone).
    TComponent* ViewerCamera();
    // An off-screen viewer of a class no binding names, counting the frames it was asked for.
    TComponent* ProbeViewer();
    int ProbeRenders() const;

    // A render point of that name under the scene's objects.
    TObject* AddRenderPoint(const std::string& name);
    // Renders the render point with a context whose renderDPI is dpi: the renderDPI its callbacks leave.
    static int BuildRenderPoint(TObject* point, int dpi);
    static int RenderPointCallBacks(TObject* point);
    // Tells the render point's registrations that it goes, as its destructor does.
    static void ClearRenderPoint(TObject* point);
    // Renames the scene object, or its inertia behaviour (made on first use).
    void RenameSceneObject(const std::string& name, const std::string& newName);
    void RenameInertia(const std::string& objectName, const std::string& newName);
    // Calls the engine's information form of the memory viewer's buffer: the messages it showed.
    std::string InvokeBufferInfoForm(bool modal);

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// Empties the engine's name-change hooks and its information form, which scripts can set.
void ClearSceneHooks();
// What the scene object's (or the behaviour's) name-change hook holds, and registering there as a host does.
TNotifyEvent HeldNameChangeHook(bool behaviour);
void RegisterNameChangeHook(bool behaviour, const TNotifyEvent& notifyEvent);

// An MTL file of these lines, not yet prepared, for the caller to free.
TObject* NewMaterialFile(std::initializer_list<const char*> lines);

// The engine's option that scripts reach as OptSaveGLStack.
bool& SaveGLStackOption();
// The 3DS reader's option that scripts reach as vGLFile3DSSceneObjects_RenderCameraAndLights.
bool& RenderCameraAndLightsOption();

} // namespace vx
