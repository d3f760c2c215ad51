// The initialisation and finalisation sections of the image editor's units. Only InitializeIdeImageEditorUnits and
// FinalizeIdeImageEditorUnits call them, in the order IdeImageEditorUnits.cpp lists them.
#pragma once

namespace vx {

// XGR32_Procedures: the shared picture save dialog is created, and freed at the end.
void XGR32_ProceduresInitialization();
void XGR32_ProceduresFinalization();
// xImgModule: the watch on the settings module is made; at the end the module goes and the editor's colours are
// reset.
void xImgModuleInitialization();
void xImgModuleFinalization();
// FrameImageEditorSet: the IDE settings dialog makes its image editor page through this unit.
void FrameImageEditorSetInitialization();
void FrameImageEditorSetFinalization();

} // namespace vx
