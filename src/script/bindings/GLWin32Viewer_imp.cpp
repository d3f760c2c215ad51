/*
 * Gives scripts access to the scene viewer control: its construction, snapshots, frame timing and
 * read-only state. The registration function lists the declarations, and the start-up function
 * submits it to RunBindingUnit under the name that the finalisation later uses.
 */
#include "script/bindings/GLWin32Viewer_imp.h"

#include "engine/window/GLWin32Viewer.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLWin32Viewer(TBindingUnit& u)
{
    u.RttiType<TVSyncMode>();
    // The component operation of every Notification member; the first unit to declare one registers it.
    u.RttiType<TOperation>();

    using C = TGLStageViewer;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    // The CallerOwns wrapper marks the returned bitmap as belonging to the caller, so a script
    // that takes a snapshot is responsible for freeing it.
    c.Method<CallerOwns<&C::CreateSnapShotBitmap>>("function CreateSnapShotBitmap : TBitmap;");
    c.Method<&C::FramesPerSecond>("function FramesPerSecond : Single;");
    // The default has to be written in the declaration text, since a C++ member pointer carries no
    // default arguments. A script calling it without an argument asks for 1 decimal.
    c.Method<&C::FramesPerSecondText>("function FramesPerSecondText(decimals : Integer = 1) : String;");
    c.Method<&C::LastFrameTime>("function LastFrameTime : Single;");
    c.Method<&NotificationOf<C>>("procedure Notification(AComponent: TComponent; Operation: TOperation); override;");
    c.Method<&C::RecreateWnd>("procedure RecreateWnd;");
    c.Method<&C::ResetPerformanceMonitor>("procedure ResetPerformanceMonitor;");
    c.Property<&C::IsOpenGLAvailable, nullptr>("IsOpenGLAvailable", "Boolean");
    c.Property<&C::RenderDC, nullptr>("RenderDC", "Cardinal");
    c.Property<&C::MouseInControl, nullptr>("MouseInControl", "Boolean");
}

void GLWin32Viewer_impInitialization()
{
    RunBindingUnit("GLWin32Viewer_imp", RegisterGLWin32Viewer);
}

void GLWin32Viewer_impFinalization()
{
    FinishBindingUnit("GLWin32Viewer_imp");
}

} // namespace vx
