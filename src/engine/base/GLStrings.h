// The engine's message texts: error messages, the scene editor's root captions and the object categories of
// the object palette. Scripts see each one as a string constant of the same name, in the order listed.
#pragma once

#include <span>

namespace vx {

// clang-format off
#define VX_GL_STRINGS(X) \
    X(glsDot, ".") \
    X(glsError, "Error!") \
    X(glsErrorEx, "Error: ") \
    X(glsNoRenderingContext, "Could not create a rendering context") \
    X(glsWrongVersion, "Need at least OpenGL version 1.1") \
    X(glsTooManyLights, "Too many lights in the scene") \
    X(glsDisplayList, "Failed to create a new display list for object '%s'") \
    X(glsWrongBitmapCanvas, "Couldn't create a rendering context for the given bitmap") \
    X(glsWrongPrinter, "Couldn't render to printer") \
    X(glsAlreadyRendering, "Already rendering") \
    X(glsSceneViewerNotDefined, "Error: SceneViewer not defined!") \
    X(glsCadencerNotDefined, "Error: Cadencer not defined!") \
    X(glsCadencerNotDefinedEx, "Error: Cadencer not defined for  the '%s' component") \
    X(glsShaderNeedsAtLeastOneLightSource, "Error: This shader needs at least one LightSource!") \
    X(glsShaderNeedsAtLeastOneLightSourceEx, "Error: Shader '%s' needs at least one LightSource!") \
    X(glsSceneRoot, "Scene root") \
    X(glsObjectRoot, "Scene objects") \
    X(glsCameraRoot, "Cameras") \
    X(glsCamera, "Camera") \
    X(glsImageInvalid, "Could not load texture, image is invalid") \
    X(glsNoNewTexture, "Could not get new texture name") \
    X(glsMatLibNotDefined, "Error: Material Library not defined!") \
    X(glsMaterialNotFoundInMatlib, "Error: Material not found in current Material Library!") \
    X(glsMaterialNotFoundInMatlibEx, "Error: Material \"%s\" not found in current Material Library!") \
    X(glsSphereTopBottom, "The top angle must be higher than the bottom angle") \
    X(glsSphereStartStop, "The start angle must be smaller than then stop angle") \
    X(glsMaterialNotFound, "Loading failed: could not find material %s") \
    X(glsInterleaveNotSupported, "Interleaved Array format not supported yet. Sorry.") \
    X(glsOutOfMemory, "Fatal: Out of memory") \
    X(glsFailedOpenFile, "Could not open file: %s") \
    X(glsNoDescriptionAvailable, "No description available") \
    X(glsUnBalancedBeginEndUpdate, "Unbalanced Begin/EndUpdate") \
    X(glsUnknownExtension, "Unknown file extension (%s)") \
    X(glsUncompatibleTypes, "Error: uncompatible types!") \
    X(glsUnknownType, "Error: unknown type!") \
    X(glsUnsupportedType, "Error: unsupported type!") \
    X(glsOCBasicGeometry, "Basic Geometry Objects") \
    X(glsOCAdvancedGeometry, "Advanced Geometry Objects") \
    X(glsOCMeshObjects, "Mesh Objects Objects") \
    X(glsOCParticleSystems, "Particle Systems Objects") \
    X(glsOCEnvironmentObjects, "Environment Objects") \
    X(glsOCSpecialObjects, "Special Objects") \
    X(glsOCGraphPlottingObjects, "Graph-plotting Objects") \
    X(glsOCDoodad, "Doodad Objects") \
    X(glsOCHUDObjects, "HUD Objects") \
    X(glsOCGuiObjects, "GUI Objects") \
    X(glsOCProxyObjects, "Proxy Objects")
// clang-format on

#define VX_GL_STRING_CONSTANT(Name, Text) inline constexpr const char* Name = Text;
// Expanding the list here turns each X(Name, Text) row into one constant, so the row for glsDot
// defines a pointer glsDot to the text ".". Being inline, the constants need no definition in a
// source file, however many files include this header. GLStringEntries expands the same list, so a
// row that is added, renamed or moved changes the constants and the table together. Names must be
// unique, since a repeated one would define the same constant twice, and each row but the last
// must end in a backslash to keep the macro going.
VX_GL_STRINGS(VX_GL_STRING_CONSTANT)
#undef VX_GL_STRING_CONSTANT

struct TGLStringEntry {
    // Made from the row's first argument by the preprocessor's # operator, so it matches the
    // constant's identifier letter for letter, as in "glsDot". Renaming a row therefore also
    // changes the name that scripts see.
    const char* Name;
    // Initialised from the constant of that name, so it points to a string literal that lives as
    // long as the program and must be neither freed nor written. A %s in it is still unfilled.
    const char* Text;
};

// Every message text with its name, in the order above.
std::span<const TGLStringEntry> GLStringEntries();

} // namespace vx
