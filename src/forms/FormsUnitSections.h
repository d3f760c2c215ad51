// The initialisation and finalisation sections of the forms layer's units. Only InitializeFormsUnits and
// FinalizeFormsUnits call them, in the order FormsUnits.cpp lists them.
#pragma once

namespace vx {

// Controls: the control classes are registered for component streams and the plain widget backend for
// windowed controls.
void ControlsInitialization();
void ControlsFinalization();
// Forms: the application object is made (its QApplication only by Application()->Initialize()); the
// finalisation frees both and forgets the start hooks.
void FormsInitialization();
void FormsFinalization();
// ImgList, ActnList, Menus: their component classes are registered for component streams.
void ImgListInitialization();
void ImgListFinalization();
void ActnListInitialization();
void ActnListFinalization();
void MenusInitialization();
void MenusFinalization();
// StdCtrls, ExtCtrls, ComCtrls: the control classes are registered, with the Qt backends of the native ones.
void StdCtrlsInitialization();
void StdCtrlsFinalization();
void ExtCtrlsInitialization();
void ExtCtrlsFinalization();
void ComCtrlsInitialization();
void ComCtrlsFinalization();
// Dialogs, ExtDlgs: the dialog classes are registered, and the Qt user-interface services installed once Qt starts.
void DialogsInitialization();
void DialogsFinalization();
void ExtDlgsInitialization();
void ExtDlgsFinalization();
// ClipbrdQt: the program's clipboard becomes Qt's once Qt starts.
void ClipbrdQtInitialization();
void ClipbrdQtFinalization();

} // namespace vx
