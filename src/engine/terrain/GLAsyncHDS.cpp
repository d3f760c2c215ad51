// The asynchronous filter's tile threads and visibility policies, and the unit's registration.
#include "engine/terrain/GLAsyncHDS.h"

#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/SysUtils.h"

#include <chrono>
#include <thread>

namespace vx {

void GLAsyncHDSInitialization()
{
    RegisterClass(TGLAsyncHDS::StaticClass());
}

void GLAsyncHDSFinalization()
{
    UnRegisterClass(TGLAsyncHDS::StaticClass());
}

// ---- Tile threads ----

TGLAsyncHDThread::TGLAsyncHDThread(TGLAsyncHDS* filter, THeightDataSource* source, THeightData* tile)
    : filter_(filter), source_(source)
{
    SetHeightData(tile);
}

TGLAsyncHDThread::~TGLAsyncHDThread()
{
    // Waiting here, while source_ and filter_ still exist, keeps Execute from running on in a
    // half-destroyed object.
    TerminateAndWait();
}

void TGLAsyncHDThread::Execute()
{
    THeightData* tile = HeightData();
    // Upstream prepares under its own lock, as on its own worker.
    source_->Data()->LockList();
    try {
        source_->StartPreparingData(tile);
    } catch (...) {
        // A failure upstream becomes hdsNone instead of leaving the thread, so the unlock and
        // Finish still run; Finish turns only hdsPreparing into hdsReady.
        tile->SetDataState(hdsNone);
    }
    source_->Data()->UnlockList();
    Synchronize([this] { Finish(); });
}

void TGLAsyncHDThread::Finish()
{
    // A tile being destroyed has terminated the thread and clears the link itself.
    if (Terminated())
        return;
    THeightData* tile = HeightData();
    filter_->Data()->LockList();
    // Both links go under the pool lock, which ThreadCount also holds while it reads them.
    // FreeFinishedThreads drops the thread object only once its tile is null.
    tile->SetThread(nullptr);
    SetHeightData(nullptr);
    filter_->Data()->UnlockList();
    filter_->NewTilePrepared(tile);
    if (tile->DataState() == hdsPreparing)
        tile->SetDataState(hdsReady);
}

// ---- The filter ----

TGLAsyncHDS::TGLAsyncHDS(TComponent* AOwner) : THeightDataSourceFilter(AOwner)
{
    // Non-zero selects the threaded path; with 0, StartPreparingData prepares the tile in the
    // calling thread.
    SetMaxThreads(1);
}

TGLAsyncHDS::~TGLAsyncHDS()
{
    BeginDestruction();
    SetHeightDataSource(nullptr);
    Clear();
    TPoolLock pool(this);
    // Erasing each thread object runs its destructor, which waits for the thread to end.
    threads_.clear();
}

void TGLAsyncHDS::Publish(TPublisher& p)
{
    using O = TGLAsyncHDS;
    p.Property("OnIdle", &O::OnIdle);
    p.Property("OnNewTilePrepared", &O::OnNewTilePrepared);
    p.Property("UseDirtyTiles", &O::UseDirtyTiles, &O::SetUseDirtyTiles).Default(dtNever);
    p.Property("MaxThreads", &O::MaxThreads, &O::SetMaxThreads);
}

void TGLAsyncHDS::FreeFinishedThreads()
{
    std::erase_if(threads_, [](const std::unique_ptr<TGLAsyncHDThread>& thread) {
        // A terminated thread leaves Finish early with its tile still set, so having finished is
        // not enough to free it. The caller holds the pool lock.
        return thread->Finished() && thread->HeightData() == nullptr;
    });
}

void TGLAsyncHDS::BeforePreparingData(THeightData* heightData)
{
    // Under dtNever the old tile disappears at once and the new one shows while still preparing.
    // The other policies leave the swap to NewTilePrepared or ThreadIsIdle.
    if (useDirtyTiles_ == dtNever && heightData->ReplacementOf() != nullptr) {
        heightData->ReplacementOf()->SetHidden(true);
        heightData->SetHidden(false);
    }
    if (HeightDataSource() != nullptr)
        HeightDataSource()->BeforePreparingData(heightData);
}

void TGLAsyncHDS::StartPreparingData(THeightData* heightData)
{
    TPoolLock pool(this);
    FreeFinishedThreads();
    THeightDataSource* source = HeightDataSource();
    if (source == nullptr) {
        heightData->SetDataState(hdsNone);
        return;
    }
    if (!Active())
        return;
    heightData->SetDataState(hdsPreparing);
    if (MaxThreads() != 0) {
        auto thread = std::make_unique<TGLAsyncHDThread>(this, source, heightData);
        // The tile is linked before the thread starts, so ThreadCount includes it from the
        // beginning. Moving the unique_ptr into threads_ leaves the object at its address, so this
        // raw pointer stays valid.
        heightData->SetThread(thread.get());
        thread->Start();
        threads_.push_back(std::move(thread));
        return;
    }
    {
        TPoolLock upstream(source);
        source->StartPreparingData(heightData);
    }
    // A state still at hdsPreparing counts as success; whatever else upstream left becomes
    // hdsNone.
    heightData->SetDataState(heightData->DataState() == hdsPreparing ? hdsReady : hdsNone);
}

void TGLAsyncHDS::NewTilePrepared(THeightData* heightData)
{
    if (HeightDataSource() != nullptr)
        HeightDataSource()->AfterPreparingData(heightData);
    {
        TPoolLock pool(this);
        if (useDirtyTiles_ == dtUntilReplaced && heightData->Hidden() && heightData->ReplacementOf() != nullptr) {
            heightData->SetHidden(false);
            heightData->ReplacementOf()->SetHidden(true);
        }
        // A tile kept hidden, as under dtUntilAllReplaced, does not raise the flag here;
        // ThreadIsIdle raises it when it reveals the tile.
        if (!heightData->Hidden())
            tilesUpdated_ = true;
    }
    if (OnNewTilePrepared.Assigned())
        OnNewTilePrepared(this, heightData);
}

void TGLAsyncHDS::ThreadIsIdle()
{
    {
        TPoolLock pool(this);
        if (useDirtyTiles_ == dtUntilAllReplaced)
            for (int i = pool->Count() - 1; i >= 0; --i) {
                auto* tile = static_cast<THeightData*>(pool->Items(i));
                if (tile == nullptr || !tile->Hidden() || tile->ReplacementOf() == nullptr)
                    continue;
                // hdsNone qualifies too, so a tile that failed still takes over from the one it
                // replaces. Tiles still preparing are skipped and wait for a later call.
                if (tile->DataState() == hdsReady || tile->DataState() == hdsNone) {
                    tile->SetHidden(false);
                    tile->ReplacementOf()->SetHidden(true);
                    tilesUpdated_ = true;
                }
            }
    }
    if (OnIdle.Assigned())
        OnIdle(this, tilesUpdated_);
}

int32_t TGLAsyncHDS::ThreadCount()
{
    // Counts tiles linked to a thread, not entries in threads_, and stops at MaxThreads: with a
    // maximum of 2 and five linked tiles the result is 2, and with 0 it is 0.
    TPoolLock pool(this);
    const int32_t max = MaxThreads();
    int32_t count = 0;
    for (int i = 0; i < pool->Count() && count < max; ++i) {
        auto* tile = static_cast<THeightData*>(pool->Items(i));
        if (tile != nullptr && tile->Thread() != nullptr)
            ++count;
    }
    return count;
}

void TGLAsyncHDS::WaitFor(int32_t TimeOut)
{
    // While inactive, StartPreparingData starts no threads, so the count is not refilled during
    // the wait.
    Assert(!Active(), "The asynchronous filter must be inactive to wait for its threads");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut);
    // The count falls when Finish clears a tile's link, and Finish arrives through Synchronize;
    // without CheckSynchronize below, a wait on the main thread would hold up the very step it
    // waits for.
    while (ThreadCount() > 0 && std::chrono::steady_clock::now() <= until) {
        // The threads' last step runs on the main thread.
        if (IsMainThread())
            CheckSynchronize();
        std::this_thread::yield();
    }
    Assert(ThreadCount() == 0, "The asynchronous filter's threads did not end in time");
}

void TGLAsyncHDS::TilesUpdatedFlagReset()
{
    TPoolLock pool(this);
    // The flag stays set across ThreadIsIdle calls, each passing it to OnIdle, until it is cleared
    // here.
    tilesUpdated_ = false;
}

} // namespace vx
