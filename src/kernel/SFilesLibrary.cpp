/*
 * Puts the three library classes in the class registry at start-up and removes them at shutdown,
 * so that streams can create them by name.
 */
#include "kernel/SFilesLibrary.h"

#include "kernel/KernelUnitSections.h"

namespace vx {

void SFilesLibraryInitialization()
{
    RegisterClasses({TFreeFormsLibrary::StaticClass(), TActorsLibrary::StaticClass(), TFilesLibrary::StaticClass()});
}

void SFilesLibraryFinalization()
{
    UnRegisterClass(TFilesLibrary::StaticClass());
    UnRegisterClass(TActorsLibrary::StaticClass());
    UnRegisterClass(TFreeFormsLibrary::StaticClass());
}

} // namespace vx
