/*
 * Runs the application base class through a small subclass whose overridden hooks record what they
 * receive and decide when the loop ends. Each test calls Init or Run and then reads those records
 * to check the clock restart, the polls per iteration and the order of event delivery and update.
 * The clock's start time is static, so the tests move it backwards to simulate elapsed time
 * instead of sleeping.
 */
#include "Marten/MartenRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Support/LoopbackListener.h"
#include "Marten/Event.h"
#include "Marten/Timer.h"

namespace {

class CountingApplication : public Marten::MartenRoot {
public:
    bool OnInit(int argc, char** argv) override {
        m_initArguments = argc;
        m_firstArgument = argc > 0 ? argv[0] : nullptr;
        return m_initResult;
    }
    bool OnUpdate() override {
        ++m_updates;
        // The count is raised before the comparison, so a limit of 3 answers true, true, false and
        // gives three updates.
        return m_updates < m_stopAfter;
    }

    bool m_initResult = true;
    int m_initArguments = -1;
    const char* m_firstArgument = nullptr;
    int m_updates = 0;
    int m_stopAfter = 1;
};

TEST(MartenRootTest, InitStartsTheClockAndReturnsTheStartHooksResult) {
    char name[] = "app";
    char* argv[] = {name, nullptr};
    for (const bool hookResult : {true, false}) {
        CountingApplication application;
        application.m_initResult = hookResult;
        // Ages the clock by an hour, 3,600,000 ms, so the check below 60,000 passes only if Init
        // restarted it.
        Marten::Timer::m_gStartTime -= std::chrono::hours(1);
        EXPECT_EQ(application.Init(1, argv), hookResult);
        EXPECT_EQ(application.m_initArguments, 1);
        EXPECT_STREQ(application.m_firstArgument, "app");
        EXPECT_LT(Marten::Timer::GetGlobalMillisec<unsigned int>(), 60'000u);
    }
}

TEST(MartenRootTest, UpdateReturningFalseEndsRunAfterOneIterationWithOnePoll) {
    LoopbackListener listener;
    CountingApplication application;
    int chunks = 0;
    ASSERT_TRUE(application.GetNetworkManager().Connect("127.0.0.1", listener.PortText().c_str(),
                                                        [&](char*, int) { ++chunks; }));
    ASSERT_TRUE(listener.Accept());
    // Three read limits are waiting, so a second poll would deliver another chunk and raise the
    // count above 1.
    listener.Send(std::string(3 * Marten::NetworkManager::kReadLimit, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    application.Run();

    EXPECT_EQ(application.m_updates, 1);
    EXPECT_EQ(chunks, 1);
}

TEST(MartenRootTest, EachIterationDeliversDueEventsBeforeTheUpdateHook) {
    CountingApplication application;
    application.m_stopAfter = 3;
    // Stays at -1 if the event is not delivered, which keeps that case apart from delivery at
    // update count 0.
    int deliveredBeforeHook = -1;
    application.GetEventManager().AddEventListener(
        "default", [&](const Marten::Event*) { deliveredBeforeHook = application.m_updates; }, nullptr);
    Marten::Timer::GlobalReset();
    Marten::Timer::m_gStartTime -= std::chrono::seconds(1);
    application.GetEventManager().FireEvent(Marten::MakeEvent<Marten::Event>(), 1);
    Marten::Timer::GlobalReset();
    // The event was fired at about one second; moving the clock to about two makes it due in the
    // first iteration.
    Marten::Timer::m_gStartTime -= std::chrono::seconds(2);

    application.Run();

    EXPECT_EQ(deliveredBeforeHook, 0);
    EXPECT_EQ(application.m_updates, 3);
}

}  // namespace
