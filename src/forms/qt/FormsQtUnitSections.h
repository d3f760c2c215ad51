// The initialisation and finalisation sections of the Qt side's units. Only InitializeFormsQtUnits and
// FinalizeFormsQtUnits call them, in the order FormsQtUnits.cpp lists them.
#pragma once

namespace vx {

// QtBackends: the Qt backends of the control classes are registered.
void QtBackendsInitialization();
void QtBackendsFinalization();
// QtStdBackends: the Qt backends of the standard controls are registered.
void QtStdBackendsInitialization();
void QtStdBackendsFinalization();
// QtWidgetSet: the Qt widget set becomes the one Application()->Initialize() starts. The model's finalisation
// stops it (once the application's windows are gone).
void QtWidgetSetInitialization();
void QtWidgetSetFinalization();
// PropertyInspectorQt: the inspector grid's Qt backend is registered.
void PropertyInspectorQtInitialization();
void PropertyInspectorQtFinalization();
// ImgView32Qt: the image view's Qt backend (its scroll bars) is registered.
void ImgView32QtInitialization();
void ImgView32QtFinalization();
// LazyStringTreeQt: the lazy tree's Qt backend is registered.
void LazyStringTreeQtInitialization();
void LazyStringTreeQtFinalization();

} // namespace vx
