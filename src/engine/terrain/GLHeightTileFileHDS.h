// The height source over a height-tile file: each terrain tile is the file's tile of the same corner, the file
// opened on first use.
#pragma once

#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/HeightTileFile.h"

#include <memory>
#include <string>

namespace vx {

class TGLHeightTileFileHDS : public THeightDataSource {
    VX_CLASS(TGLHeightTileFileHDS, THeightDataSource)
public:
    explicit TGLHeightTileFileHDS(TComponent* AOwner) : THeightDataSource(AOwner) {}
    ~TGLHeightTileFileHDS() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    int32_t Width() override;
    int32_t Height() override;
    // The open file, opened now when it is not yet; nil without a file name.
    THeightTileFile* OpenHTF();

    const std::string& HTFFileName() const { return htfFileName_; }
    void SetHTFFileName(const std::string& value);
    bool InfiniteWrap() const { return infiniteWrap_; }
    void SetInfiniteWrap(bool value);
    bool Inverted() const { return inverted_; }
    void SetInverted(bool value);
    int32_t MinElevation() const { return minElevation_; }
    void SetMinElevation(int32_t value);

private:
    std::unique_ptr<THeightTileFile> htf_;
    std::string htfFileName_;
    bool infiniteWrap_ = true;
    bool inverted_ = true;
    int32_t minElevation_ = -32768;
};

} // namespace vx
