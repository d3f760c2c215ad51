// The asynchronous filter: tiles filled on threads of their own, the three policies for showing a dirty tile until
// its replacement is ready, the updated flag and idle event, and waiting for the threads.
#include "engine/terrain/GLAsyncHDS.h"

#include "rtl/ClassesFiler.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vx {
namespace {

// Checks done about once a millisecond and runs the calls that worker threads have queued for this
// thread in between. Without CheckSynchronize a worker waiting in such a call would not go on.
// Gives up with false after five seconds, so a lost event fails the test instead of hanging it.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Fills tiles with the current generation once the gate is open.
class TGatedSource : public TGLCustomHDS {
    VX_CLASS(TGatedSource, TGLCustomHDS)
public:
    explicit TGatedSource(TComponent* AOwner) : TGLCustomHDS(AOwner) {}
    // Runs while open, generation and delay still exist; the base destructor comes after they are
    // gone.
    ~TGatedSource() override { BeginDestruction(); }

    // Holds the calling thread at the gate, then sleeps for delay and writes one value into all
    // samples. generation is read after the gate, so a test must set it before it opens the gate.
    void StartPreparingData(THeightData* tile) override
    {
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(delay);
        tile->Allocate(hdtSmallInt);
        for (int32_t i = 0; i < tile->Size() * tile->Size(); ++i)
            tile->SmallIntData()[i] = static_cast<int16_t>(generation.load());
    }

    // Atomic because the test changes the gate and the generation while a filling thread may be
    // reading them.
    std::atomic<bool> open{true};
    std::atomic<int> generation{1};
    // Not atomic, so it must be set before the first tile is requested.
    std::chrono::milliseconds delay{0};
};

class TEventsSink : public TObject {
    VX_CLASS(TEventsSink, TObject)
public:
    void Prepared(TGLAsyncHDS*, THeightData* tile)
    {
        ++prepared;
        // Taken during the event, because the idle step may change Hidden later.
        hiddenWhenPrepared = tile->Hidden();
    }
    void Idle(TGLAsyncHDS*, bool updated)
    {
        ++idle;
        lastUpdated = updated;
    }
    int prepared = 0;
    bool hiddenWhenPrepared = false;
    int idle = 0;
    bool lastUpdated = false;
};

// Ready samples are not enough: the tile must also have no thread attached any more.
bool Settled(THeightData* tile)
{
    return tile->DataState() == hdsReady && tile->Thread() == nullptr;
}

TEST(AsyncHDS, EachPolicyShowsTheReplacementAtItsOwnMoment)
{
    for (const TUseDirtyTiles policy : {dtNever, dtUntilReplaced, dtUntilAllReplaced}) {
        // Declared before the filter and so destroyed after it, which keeps the upstream alive for
        // as long as the filter can ask for tiles.
        TGatedSource source(nullptr);
        TGLAsyncHDS filter(nullptr);
        TEventsSink sink;
        filter.OnNewTilePrepared = MakeMethod<&TEventsSink::Prepared>(&sink);
        filter.OnIdle = MakeMethod<&TEventsSink::Idle>(&sink);
        EXPECT_EQ(filter.MaxThreads(), 1);
        EXPECT_TRUE(filter.TilesUpdated());
        filter.SetUseDirtyTiles(policy);
        filter.SetHeightDataSource(&source);
        THeightData* old = filter.GetData(0, 0, 9, hdtSmallInt);
        // The use keeps the old tile in demand, so that marking it dirty yields a replacement; the
        // matching Release is at the end of the loop body.
        old->RegisterUse();
        ASSERT_TRUE(PumpUntil([&] { return Settled(old); })) << policy;
        EXPECT_EQ(old->SmallIntHeight(4, 4), 1);
        EXPECT_EQ(sink.prepared, 1);

        // Lowered here so that a raised flag at the end can come from the replacement alone, not
        // from the first tile.
        filter.TilesUpdatedFlagReset();
        EXPECT_FALSE(filter.TilesUpdated());
        // The gate closes before MarkDirty. Otherwise the replacement could be ready before the
        // checks on the state in between.
        source.open = false;
        source.generation = 2;
        old->MarkDirty();
        THeightData* replacement = old->ReplacedBy();
        ASSERT_NE(replacement, nullptr);
        // dtNever hides the old tile at once; the others keep it until the replacement is ready.
        EXPECT_EQ(old->Hidden(), policy == dtNever) << policy;
        EXPECT_EQ(replacement->Hidden(), policy != dtNever) << policy;
        // The look-up passes over the hidden one of the pair, so the client gets whichever tile
        // the policy shows.
        EXPECT_EQ(filter.GetData(0, 0, 9, hdtSmallInt), policy == dtNever ? replacement : old) << policy;

        source.open = true;
        ASSERT_TRUE(PumpUntil([&] { return sink.prepared == 2; })) << policy;
        // At its own preparation the replacement shows with dtUntilReplaced; dtUntilAllReplaced waits for the idle
        // worker.
        EXPECT_EQ(sink.hiddenWhenPrepared, policy == dtUntilAllReplaced) << policy;
        // Sampled after the preparation, so that the wait below needs a further idle event.
        const int idleBefore = sink.idle;
        ASSERT_TRUE(PumpUntil([&] { return old->Hidden() && !replacement->Hidden() && sink.idle > idleBefore; }))
            << policy;
        EXPECT_EQ(replacement->SmallIntHeight(0, 0), 2);
        EXPECT_TRUE(filter.TilesUpdated());
        EXPECT_TRUE(sink.lastUpdated);
        old->Release();
        // WaitFor asserts on an active filter, so it has to be switched off first.
        filter.SetActive(false);
        filter.WaitFor();
    }
}

TEST(AsyncHDS, WaitForNeedsAnInactiveFilterAndReturnsAtOnceWhenIdle)
{
    TGatedSource source(nullptr);
    TGLAsyncHDS filter(nullptr);
    filter.SetHeightDataSource(&source);
    // A new filter is active, hence the assertion.
    EXPECT_THROW(filter.WaitFor(), EAssertionFailed);
    filter.SetActive(false);
    const auto start = std::chrono::steady_clock::now();
    filter.WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // An inactive filter leaves its tiles queued.
    THeightData* tile = filter.GetData(0, 0, 9, hdtSmallInt);
    // Time enough for a thread to start on the tile if the inactive filter had launched one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(tile->DataState(), hdsQueued);
}

TEST(AsyncHDS, WithoutThreadsTheUpstreamFillsAtOnceAndWithoutUpstreamThereIsNoData)
{
    TGatedSource source(nullptr);
    TGLAsyncHDS filter(nullptr);
    filter.SetMaxThreads(0);
    EXPECT_EQ(filter.GetData(0, 0, 9, hdtSmallInt)->DataState(), hdsNone);
    filter.SetHeightDataSource(&source);
    // Another corner than the first request, so the pooled tile without data is not found again.
    // The tile is ready when GetData returns, with no pumping.
    THeightData* tile = filter.GetData(8, 0, 9, hdtSmallInt);
    EXPECT_EQ(tile->DataState(), hdsReady);
    EXPECT_EQ(tile->SmallIntHeight(1, 1), 1);
}

TEST(AsyncHDS, ThreadsAreCappedAndFreeingTheFilterWhileTheyRunIsClean)
{
    TGatedSource source(nullptr);
    // The delay keeps each thread busy long enough for three to run at the same time.
    source.delay = std::chrono::milliseconds(20);
    auto filter = std::make_unique<TGLAsyncHDS>(nullptr);
    filter->SetMaxThreads(3);
    filter->SetHeightDataSource(&source);
    // Eight tiles for three threads, so some must wait. Tiles of 9 samples at a step of 8 share
    // their edge samples.
    for (int32_t i = 0; i < 8; ++i)
        filter->GetData(i * 8, 0, 9, hdtSmallInt);
    ASSERT_TRUE(PumpUntil([&] { return filter->ThreadCount() == 3; }));
    // The source is still alive here, so threads that are in the middle of filling a tile have a
    // valid upstream.
    filter.reset();
}

TEST(AsyncHDS, TheSettingsRoundTripThroughAComponentStream)
{
    TGLAsyncHDS filter(nullptr);
    filter.SetName("Async");
    // One thread and an active filter are the defaults, so 4 and false can be read back only if
    // they were really stored.
    filter.SetUseDirtyTiles(dtUntilAllReplaced);
    filter.SetMaxThreads(4);
    filter.SetActive(false);
    TMemoryStream binary;
    WriteComponentToStream(binary, &filter);
    binary.SetPosition(0);
    TGLAsyncHDS read(nullptr);
    ReadComponentFromStream(binary, &read);
    EXPECT_EQ(read.UseDirtyTiles(), dtUntilAllReplaced);
    EXPECT_EQ(read.MaxThreads(), 4);
    EXPECT_FALSE(read.Active());
}

} // namespace
} // namespace vx
