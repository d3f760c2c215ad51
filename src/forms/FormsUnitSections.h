// The initialisation and finalisation sections of the forms layer's units. Only InitializeFormsUnits and
// FinalizeFormsUnits call them, in the order FormsUnits.cpp lists them.
#pragma once

namespace vx {

// Controls: the control classes are registered for component streams.
void ControlsInitialization();
void ControlsFinalization();
// Forms: the application object is made (it starts the registered widget set in Application()->Initialize());
// the finalisation frees it, stopping the widget set, and forgets the start hooks.
void FormsInitialization();
void FormsFinalization();
// HelpIntfs: the help manager is made; the finalisation shuts down and drops each viewer still held.
void HelpIntfsInitialization();
void HelpIntfsFinalization();
// ImgList, ActnList, Menus: their component classes are registered for component streams.
void ImgListInitialization();
void ImgListFinalization();
void ActnListInitialization();
void ActnListFinalization();
void MenusInitialization();
void MenusFinalization();
// StdCtrls, ExtCtrls, ComCtrls: the control classes are registered.
void StdCtrlsInitialization();
void StdCtrlsFinalization();
void ExtCtrlsInitialization();
void ExtCtrlsFinalization();
void ComCtrlsInitialization();
void ComCtrlsFinalization();
// Buttons, Spin: the speed and bitmap buttons and the spin edits are registered.
void ButtonsInitialization();
void ButtonsFinalization();
void SpinInitialization();
void SpinFinalization();
// Knob: the knob is registered.
void KnobInitialization();
void KnobFinalization();
// LazyStringTree: the lazy tree is registered.
void LazyStringTreeInitialization();
void LazyStringTreeFinalization();
// Dialogs, ExtDlgs: the dialog classes are registered.
void DialogsInitialization();
void DialogsFinalization();
void ExtDlgsInitialization();
void ExtDlgsFinalization();
// GR32_Image: the paint box, image, image view and bitmap list classes are registered.
void GR32ImageInitialization();
void GR32ImageFinalization();

} // namespace vx
