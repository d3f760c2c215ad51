// The asynchronous filter: each tile is filled by the upstream source on a thread of its own, and a dirty tile's
// replacement becomes visible at once, once it is ready, or once the worker has nothing left to start.
#pragma once

#include "engine/terrain/GLHeightData.h"

#include <memory>
#include <vector>

namespace vx {

enum TUseDirtyTiles { dtNever, dtUntilReplaced, dtUntilAllReplaced };
VX_ENUM_TYPE(TUseDirtyTiles, "dtNever", "dtUntilReplaced", "dtUntilAllReplaced")

class TGLAsyncHDS;

// Fills one tile through the upstream source; its finishing step runs on the main thread and is skipped once the
// tile's destruction has terminated the thread.
class TGLAsyncHDThread : public THeightDataThread {
    VX_CLASS(TGLAsyncHDThread, THeightDataThread)
public:
    TGLAsyncHDThread(TGLAsyncHDS* filter, THeightDataSource* source, THeightData* tile);
    ~TGLAsyncHDThread() override;

protected:
    void Execute() override;

private:
    void Finish();

    TGLAsyncHDS* filter_;
    THeightDataSource* source_;
};

class TGLAsyncHDS : public THeightDataSourceFilter {
    VX_CLASS(TGLAsyncHDS, THeightDataSourceFilter)
public:
    VX_EVENT_TYPE(TIdleEvent, void(TGLAsyncHDS* Sender, bool TilesUpdated))
    VX_EVENT_TYPE(TNewTilePreparedEvent, void(TGLAsyncHDS* Sender, THeightData* heightData))

    explicit TGLAsyncHDS(TComponent* AOwner);
    ~TGLAsyncHDS() override;
    static void Publish(TPublisher& p);

    void BeforePreparingData(THeightData* heightData) override;
    void StartPreparingData(THeightData* heightData) override;
    void ThreadIsIdle() override;
    void PreparingData(THeightData*) override {}
    // On the main thread once the upstream source has filled the tile.
    void NewTilePrepared(THeightData* heightData);
    // Tiles with a thread, counted from the pool's front up to MaxThreads.
    int32_t ThreadCount();
    // Waits for the tile threads of an inactive filter, at most TimeOut milliseconds; threads left fail the
    // assertion.
    void WaitFor(int32_t TimeOut = 2000);

    TUseDirtyTiles UseDirtyTiles() const { return useDirtyTiles_; }
    void SetUseDirtyTiles(TUseDirtyTiles value) { useDirtyTiles_ = value; }
    bool TilesUpdated() const { return tilesUpdated_; }
    void TilesUpdatedFlagReset();

    TIdleEvent OnIdle;
    TNewTilePreparedEvent OnNewTilePrepared;

private:
    // Frees the tile threads that have ended; under the pool lock.
    void FreeFinishedThreads();

    TUseDirtyTiles useDirtyTiles_ = dtNever;
    bool tilesUpdated_ = true;
    // Every tile thread started and not yet freed; guarded by the pool lock.
    std::vector<std::unique_ptr<TGLAsyncHDThread>> threads_;
};

} // namespace vx
