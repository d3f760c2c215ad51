// The free form and the actor that authors place in worlds: they keep only the model's file name and the files
// library that holds it, and load the mesh from the library item of that name whenever either changes.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"
#include "kernel/SFilesLibrary.h"

#include <string>

namespace vx {

class TGLXFreeForm : public TGLFreeForm {
    VX_CLASS(TGLXFreeForm, TGLFreeForm)
public:
    explicit TGLXFreeForm(TComponent* AOwner) : TGLFreeForm(AOwner) {}
    ~TGLXFreeForm() override;
    static void Publish(TPublisher& p);

    // The library being freed is forgotten; the mesh stays.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Loads the library's item of FileName, when both are set and the item exists.
    void LoadFromFileLibrary();
    void UpDateMesh() { StructureChanged(); }

    const std::string& FileName() const { return fileName_; }
    // Without a library, an existing file of that name is loaded from disk. Only the name without its folder is
    // kept, and the library's item of that name is loaded otherwise.
    void SetFileName(const std::string& value);
    TFreeFormsLibrary* FileLibrary() const { return fileLibrary_; }
    // Stores the library, then loads from it.
    void SetFileLibrary(TFreeFormsLibrary* value);

private:
    std::string fileName_;
    TFreeFormsLibrary* fileLibrary_ = nullptr;
};

class TGLXActor : public TGLActor {
    VX_CLASS(TGLXActor, TGLActor)
public:
    explicit TGLXActor(TComponent* AOwner) : TGLActor(AOwner) {}
    ~TGLXActor() override;
    static void Publish(TPublisher& p);

    void Notification(TComponent* AComponent, TOperation Operation) override;
    // As the free form's, then switches to PlayAnimation.
    void LoadFromFileLibrary();
    void UpDateMesh() { StructureChanged(); }
    // The name of the animation that holds both ends of the frame range, or ''.
    std::string FindPlayAnimation() const;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value);
    TActorsLibrary* FileLibrary() const { return fileLibrary_; }
    void SetFileLibrary(TActorsLibrary* value);
    const std::string& PlayAnimation() const { return playAnimation_; }
    // Switches to the animation of that name, or to all frames for ''.
    void SetPlayAnimation(const std::string& value);

private:
    std::string fileName_;
    TActorsLibrary* fileLibrary_ = nullptr;
    std::string playAnimation_;
};

} // namespace vx
