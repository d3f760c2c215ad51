// The three files libraries of a world. They behave alike; each is a class of its own because a world image finds
// its parts by class name.
#pragma once

#include "kernel/SBaseFilesLibrary.h"

namespace vx {

// General files, and the project's stored world images.
class TFilesLibrary : public TBaseFilesLibrary {
    VX_CLASS(TFilesLibrary, TBaseFilesLibrary)
public:
    explicit TFilesLibrary(TComponent* owner) : TBaseFilesLibrary(owner) {}
};

// The model files of free forms.
class TFreeFormsLibrary : public TBaseFilesLibrary {
    VX_CLASS(TFreeFormsLibrary, TBaseFilesLibrary)
public:
    explicit TFreeFormsLibrary(TComponent* owner) : TBaseFilesLibrary(owner) {}
};

// The model files of actors.
class TActorsLibrary : public TBaseFilesLibrary {
    VX_CLASS(TActorsLibrary, TBaseFilesLibrary)
public:
    explicit TActorsLibrary(TComponent* owner) : TBaseFilesLibrary(owner) {}
};

} // namespace vx
