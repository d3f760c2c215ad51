#include "rtl/ClassesThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace vx {
namespace {

// A thread running a body owned by the test, so that the body outlives the thread object.
class TBodyThread : public TThread {
public:
    using TBody = std::function<void(TBodyThread& self)>;
    explicit TBodyThread(const TBody& body, std::promise<void>* destroyed = nullptr)
        : body_(body), destroyed_(destroyed)
    {}
    ~TBodyThread() override
    {
        if (destroyed_ != nullptr)
            destroyed_->set_value();
    }
    using TThread::Terminated;

protected:
    void Execute() override { body_(*this); }

private:
    const TBody& body_;
    std::promise<void>* destroyed_;
};

TEST(Thread, SynchronizeRunsOnTheMainThreadAndRaisesAgainInTheWorker)
{
    TThreadID ranOn = 0;
    std::string caught;
    const TBodyThread::TBody body = [&](TBodyThread& self) {
        self.Synchronize([&] { ranOn = GetCurrentThreadID(); });
        try {
            self.Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            caught = e.Message();
        }
        self.SetReturnValue(7);
    };
    TBodyThread thread(body);
    EXPECT_TRUE(thread.Suspended());
    thread.Start();
    EXPECT_EQ(thread.WaitFor(), 7u);
    EXPECT_EQ(ranOn, MainThreadID);
    EXPECT_NE(thread.ThreadID(), MainThreadID);
    EXPECT_EQ(caught, "bad value");
    EXPECT_FALSE(thread.FatalException());
    EXPECT_THROW(thread.Start(), EThread);
}

TEST(Thread, OnTerminateRunsOnTheMainThreadAndExecuteErrorsLandInFatalException)
{
    const TBodyThread::TBody body = [](TBodyThread&) { throw EReadError(); };
    TBodyThread thread(body);
    TThreadID terminatedOn = 0;
    TObject* sender = nullptr;
    std::vector<std::unique_ptr<TMethodCode>> codes;
    codes.push_back(NewGenericMethodCode([&](TObject*, TMethodArgs& args) {
        terminatedOn = GetCurrentThreadID();
        sender = args.Params.at(0).AsObject();
    }));
    thread.OnTerminate = TMethod{codes.back().get(), nullptr};
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.FatalExceptionMessage(), "Stream read error");
    EXPECT_EQ(terminatedOn, MainThreadID);
    EXPECT_EQ(sender, &thread);
}

TEST(Thread, DestroyingAThreadThatWaitsInSynchronizeDoesNotDeadlock)
{
    std::promise<void> entering;
    bool ran = false;
    const TBodyThread::TBody body = [&](TBodyThread& self) {
        entering.set_value();
        self.Synchronize([&] { ran = true; });
        while (!self.Terminated())
            std::this_thread::yield();
    };
    auto* thread = new TBodyThread(body);
    thread->Start();
    entering.get_future().wait();
    delete thread; // terminates, serves the Synchronize, waits
    EXPECT_TRUE(ran);
}

TEST(Thread, NeverStartedThreadGoesWithoutRunning)
{
    bool ran = false;
    const TBodyThread::TBody body = [&](TBodyThread&) { ran = true; };
    {
        TBodyThread thread(body);
        thread.Suspend();
        EXPECT_EQ(thread.WaitFor(), 0u);
    }
    EXPECT_FALSE(ran);
}

TEST(Thread, FreeOnTerminateThreadFreesItself)
{
    std::promise<void> destroyed;
    const TBodyThread::TBody body = [](TBodyThread&) {};
    auto* thread = new TBodyThread(body, &destroyed);
    thread->SetFreeOnTerminate(true);
    EXPECT_THROW(thread->WaitFor(), EThread);
    thread->Start();
    destroyed.get_future().wait();
}

TEST(Thread, SuspendingARunningThreadIsRefused)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const TBodyThread::TBody body = [&](TBodyThread&) { released.wait(); };
    TBodyThread thread(body);
    thread.SetPriority(tpLower);
    thread.Start();
    EXPECT_THROW(thread.Suspend(), EThread);
    EXPECT_EQ(thread.Priority(), tpLower);
    release.set_value();
    thread.WaitFor();
}

TEST(Thread, RemoveQueuedEventsDropsWhatThatThreadQueued)
{
    std::promise<void> queued;
    std::vector<std::string> log;
    const TBodyThread::TBody body = [&](TBodyThread& self) {
        self.Queue([&] { log.push_back("thread 1"); });
        TThread::Queue(nullptr, [&] { log.push_back("anonymous"); });
        self.Queue([&] { log.push_back("thread 2"); });
        queued.set_value();
    };
    TBodyThread thread(body);
    thread.Start();
    queued.get_future().wait();
    TThread::RemoveQueuedEvents(&thread);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(log, std::vector<std::string>{"anonymous"});
    EXPECT_FALSE(CheckSynchronize());
    thread.WaitFor();
    EXPECT_EQ(log.size(), 1u);
}

TEST(Thread, QueuedErrorsGoToTheApplicationHandlerAndTheQueueGoesOn)
{
    std::vector<std::string> log;
    SetApplicationHandleException([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& ex) {
            log.push_back("error: " + ex.Message());
        }
    });
    std::promise<void> queued;
    const TBodyThread::TBody body = [&](TBodyThread& self) {
        self.Queue([] { throw EAbort(); });
        self.Queue([&] { log.push_back("second"); });
        queued.set_value();
        // A call on the main thread itself runs at once, and CheckSynchronize belongs to the main thread.
        EXPECT_THROW(CheckSynchronize(), EThread);
    };
    TBodyThread thread(body);
    thread.Start();
    queued.get_future().wait();
    thread.WaitFor();
    CheckSynchronize();
    SetApplicationHandleException(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"error: Operation aborted", "second"}));

    bool atOnce = false;
    TThread::Queue(nullptr, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

// A worker with data of its own that Execute uses until it is stopped; its destructor stops it before the data go.
// Stopped, it asks to free itself: too late, since destruction from outside has begun.
class TCollectingThread : public TThread {
public:
    TCollectingThread(std::atomic<int>& destroyed, std::atomic<int>& stoppedFirst)
        : destroyed_(destroyed), stoppedFirst_(stoppedFirst)
    {}
    ~TCollectingThread() override
    {
        TerminateAndWait();
        if (Finished())
            ++stoppedFirst_;
        ++destroyed_;
    }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            data_ += 'x';
            if (data_.size() > 4096)
                data_.clear();
        }
        SetFreeOnTerminate(true);
    }

private:
    std::string data_;
    std::atomic<int>& destroyed_;
    std::atomic<int>& stoppedFirst_;
};

TEST(Thread, DerivedDestructorStopsTheThreadBeforeItsMembersGoAndDestroysItOnce)
{
    std::atomic<int> destroyed{0};
    std::atomic<int> stoppedFirst{0};
    constexpr int runs = 50;
    for (int i = 0; i < runs; ++i) {
        auto* thread = new TCollectingThread(destroyed, stoppedFirst);
        thread->Start();
        if (i % 2 == 1)
            std::this_thread::yield();
        delete thread;
    }
    EXPECT_EQ(destroyed.load(), runs);
    EXPECT_EQ(stoppedFirst.load(), runs);
}

// Counts its destructions; runs a few rounds unless terminated first.
class TCountedThread : public TThread {
public:
    TCountedThread(std::atomic<int>& destroyed, int rounds) : destroyed_(destroyed), rounds_(rounds) {}
    ~TCountedThread() override { ++destroyed_; }

protected:
    void Execute() override
    {
        for (int i = 0; i < rounds_ && !Terminated(); ++i)
            std::this_thread::yield();
    }

private:
    std::atomic<int>& destroyed_;
    const int rounds_;
};

// Starts a worker that frees itself and hears of its end through OnTerminate. Going away first, it stops the
// worker and serves the synchronize queue until that report came; it never touches the worker afterwards.
class TWorkerOwner : public TObject {
public:
    TWorkerOwner(std::atomic<int>& destroyed, int rounds) : worker_(new TCountedThread(destroyed, rounds))
    {
        worker_->SetFreeOnTerminate(true);
        worker_->OnTerminate = MakeMethod<&TWorkerOwner::WorkerDone>(this);
        worker_->Start();
    }
    ~TWorkerOwner() override
    {
        if (worker_ != nullptr)
            worker_->Terminate();
        while (worker_ != nullptr)
            if (!CheckSynchronize())
                std::this_thread::yield();
    }
    void WorkerDone(TObject*) { worker_ = nullptr; }

private:
    TThread* worker_;
};

TEST(Thread, FreeOnTerminateThreadRacingItsOwnersDestructorIsDestroyedOnce)
{
    std::atomic<int> destroyed{0};
    constexpr int runs = 1000;
    for (int i = 0; i < runs; ++i) {
        auto owner = std::make_unique<TWorkerOwner>(destroyed, i % 7 * 20);
        // Sometimes the worker's report is served before the owner goes.
        if (i % 3 == 0)
            CheckSynchronize();
        owner.reset();
    }
    // The last workers free themselves after their reports; the deadline only keeps a lost one from hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (destroyed.load() < runs && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(destroyed.load(), runs);
}

TEST(ThreadDeathTest, DestroyingARunningThreadThatFreesItselfFromOutsideIsAnInternalError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The thread must be inside its body before the destruction starts: a thread still on its way to Execute
    // would find the derived class gone and die of the pure call instead of the check.
    std::atomic<bool> running{false};
    const TBodyThread::TBody body = [&running](TBodyThread& self) {
        running = true;
        while (!self.Terminated())
            std::this_thread::yield();
    };
    EXPECT_DEATH(
        {
            auto* thread = new TBodyThread(body);
            thread->SetFreeOnTerminate(true);
            thread->Start();
            while (!running)
                std::this_thread::yield();
            delete thread;
        },
        "A running thread that frees itself cannot be destroyed from outside \\(ClassesThreads.cpp, line");
}

} // namespace
} // namespace vx
