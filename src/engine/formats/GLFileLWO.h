// LightWave LWO2 objects: the surfaces become library materials, with a reflection image from a clip, and every
// layer one mesh object of triangle face groups, one group per surface tag.
#pragma once

#include "engine/formats/LWObjects.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <memory>

namespace vx {

class TGLLWOVectorFile : public TVectorFile {
    VX_CLASS(TGLLWOVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    ~TGLLWOVectorFile() override;
    // The base data file's: a reader only.
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;

private:
    void AddLayr(TLWLayr* layr);
    void AddSurf(TLWSurf* surf);
    void AddFaces(TLWPols* pols, TMeshObject* mesh);

    // While a file loads.
    std::unique_ptr<TLWObjectFile> lwo_;
    TLWPnts* pnts_ = nullptr;
};

} // namespace vx
