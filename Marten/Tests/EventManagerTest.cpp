/*
 * Checks how an event manager stores callbacks under event names and hands fired events to them,
 * either at once or after a delay. With delay 0 the callbacks run inside FireEvent; with a longer
 * delay the event waits in the manager until an Update call finds that enough milliseconds have
 * passed. The delayed tests steer that decision by moving the global start time in Timer, which
 * all managers share, so the order is always set clock, fire, set clock, update. Events carry
 * pointers to counters owned by the test, which show when the manager has let go of them.
 */
#include "Marten/EventManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Marten/Timer.h"

namespace {

using Marten::Event;
using Marten::EventManager;
using Marten::MakeEvent;
using Marten::Timer;

// The name is kept as a bare pointer, so it must outlive the event; the tests pass string
// literals. Null counters switch the counting off. Several events may share one release counter,
// but a destruction counter serves a single event, because Release expects it to be still 0.
class NamedEvent : public Event {
public:
    NamedEvent(const char* name, int* releases = nullptr, int* destructions = nullptr)
        : m_name(name), m_releases(releases), m_destructions(destructions) {}
    ~NamedEvent() override {
        if (m_destructions)
            ++*m_destructions;
    }
    void Release() override {
        if (m_releases)
            ++*m_releases;
        // Release must come before destruction.
        if (m_destructions) {
            EXPECT_EQ(*m_destructions, 0);
        }
    }
    const char* GetName() const override { return m_name; }

private:
    const char* m_name;
    int* m_releases;
    int* m_destructions;
};

// Sets the global clock so that it reads `millis` now.
void SetClockReading(unsigned long long millis) {
    // Only the start is moved, so the reading goes on rising from millis after this call. Tests
    // therefore leave a margin of a few milliseconds or check afterwards that the reading has not
    // moved.
    Timer::m_gStartTime = std::chrono::system_clock::now() - std::chrono::milliseconds(millis);
}

// OnA and OnB have the same signature, so binding either one to a Recorder pointer gives the same
// callable type. The removal tests depend on this.
class Recorder {
public:
    void OnA(const Event*) { m_calls.push_back("A"); }
    void OnB(const Event*) { m_calls.push_back("B"); }
    std::vector<std::string> m_calls;
};

// Binding a member of this class gives a callable type that differs from any Recorder binding,
// although the signature matches.
class Other {
public:
    void On(const Event*) {}
};

TEST(EventTest, BaseEventIsNamedDefault) {
    const Event event;
    EXPECT_STREQ(event.GetName(), "default");
}

// Two shares exist after the copy, so the first reset must leave the event alone and only the
// second may release it. NamedEvent itself checks that the release comes before the destructor.
TEST(EventTest, DroppingTheLastShareReleasesOnceThenDestroys) {
    int releases = 0;
    int destructions = 0;
    auto event = MakeEvent<NamedEvent>("x", &releases, &destructions);
    auto second = event;
    event.reset();
    EXPECT_EQ(releases, 0);
    second.reset();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(destructions, 1);
}

TEST(EventManagerTest, ImmediateEventCallsListenersInRegistrationOrder) {
    EventManager manager;
    Recorder recorder;
    manager.AddEventListener("mapChanged", std::bind(&Recorder::OnA, &recorder, std::placeholders::_1), &recorder);
    manager.AddEventListener("mapChanged", std::bind(&Recorder::OnB, &recorder, std::placeholders::_1), &recorder);
    manager.AddEventListener("other", std::bind(&Recorder::OnB, &recorder, std::placeholders::_1), &recorder);

    manager.FireEvent(MakeEvent<NamedEvent>("mapChanged"), 0);
    // A name without listeners is accepted and calls nothing, so the recorded calls stay at A and
    // B.
    manager.FireEvent(MakeEvent<NamedEvent>("nobody"), 0);

    EXPECT_EQ(recorder.m_calls, (std::vector<std::string>{"A", "B"}));
}

// The temporary share is gone once the statement ends. A release count of 1 straight afterwards
// shows that the manager holds no share of its own.
TEST(EventManagerTest, ImmediateEventIsNotKept) {
    EventManager manager;
    int releases = 0;
    manager.FireEvent(MakeEvent<NamedEvent>("x", &releases), 0);
    EXPECT_EQ(releases, 1);
}

// The first listener registers another under the name being dispatched, so the list grows while it
// is being walked. The new entry must still be reached, after the one that added it. Both lambdas
// refer to locals of the test, which outlive the dispatch.
TEST(EventManagerTest, ListenerAddedDuringDispatchIsCalledInTheSameDispatch) {
    EventManager manager;
    std::vector<std::string> calls;
    manager.AddEventListener(
        "e",
        [&](const Event*) {
            calls.push_back("first");
            manager.AddEventListener(
                "e", [&](const Event*) { calls.push_back("added"); }, nullptr);
        },
        nullptr);
    manager.FireEvent(MakeEvent<NamedEvent>("e"), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

// Three entries are registered under one name: two for recorder and one for otherOwner. A removal
// needs both the owner and the callable type to match, and takes out one entry per call, so
// recorder goes from two calls per event to one while otherOwner keeps its own.
TEST(EventManagerTest, RemovalMatchesOwnerAndCallableTypeOnly) {
    EventManager manager;
    Recorder recorder;
    Recorder otherOwner;
    Other other;
    const auto bindA = [](Recorder* r) {
        return std::bind(&Recorder::OnA, r, std::placeholders::_1);
    };
    manager.AddEventListener("e", bindA(&recorder), &recorder);
    manager.AddEventListener("e", bindA(&otherOwner), &otherOwner);
    manager.AddEventListener("e", bindA(&recorder), &recorder);

    // Same owner, callable of another class: nothing removed.
    manager.RemoveEventListener("e", std::bind(&Other::On, &other, std::placeholders::_1), &recorder);
    manager.FireEvent(MakeEvent<NamedEvent>("e"), 0);
    EXPECT_EQ(recorder.m_calls.size(), 2u);
    EXPECT_EQ(otherOwner.m_calls.size(), 1u);

    // Same owner, same bind shape (even of another member function): only the first entry goes.
    manager.RemoveEventListener("e", std::bind(&Recorder::OnB, &recorder, std::placeholders::_1), &recorder);
    recorder.m_calls.clear();
    otherOwner.m_calls.clear();
    manager.FireEvent(MakeEvent<NamedEvent>("e"), 0);
    EXPECT_EQ(recorder.m_calls.size(), 1u);
    EXPECT_EQ(otherOwner.m_calls.size(), 1u);

    // Unknown registrations change nothing.
    manager.RemoveEventListener("never", bindA(&recorder), &recorder);
    // The callable type matches here but the owner does not, so the remaining recorder entry
    // survives.
    manager.RemoveEventListener("e", bindA(&recorder), &other);
    recorder.m_calls.clear();
    manager.FireEvent(MakeEvent<NamedEvent>("e"), 0);
    EXPECT_EQ(recorder.m_calls.size(), 1u);
}

// Counts are kept per name: removing one of the two entries under "e" leaves 1 there and does not
// touch "f". A name that was never registered counts as 0.
TEST(EventManagerTest, ListenerCountFollowsAddAndRemove) {
    EventManager manager;
    Recorder recorder;
    EXPECT_EQ(manager.ListenerCount("e"), 0u);
    manager.AddEventListener("e", std::bind(&Recorder::OnA, &recorder, std::placeholders::_1), &recorder);
    manager.AddEventListener("e", std::bind(&Recorder::OnB, &recorder, std::placeholders::_1), &recorder);
    manager.AddEventListener("f", std::bind(&Recorder::OnA, &recorder, std::placeholders::_1), &recorder);
    EXPECT_EQ(manager.ListenerCount("e"), 2u);
    manager.RemoveEventListener("e", std::bind(&Recorder::OnA, &recorder, std::placeholders::_1), &recorder);
    EXPECT_EQ(manager.ListenerCount("e"), 1u);
    EXPECT_EQ(manager.ListenerCount("f"), 1u);
    EXPECT_EQ(manager.ListenerCount("never"), 0u);
}

// An empty callback is accepted at registration; the exception comes only when the event is
// dispatched, and it passes through FireEvent to the caller.
TEST(EventManagerTest, EmptyCallbackThrowsOnDispatch) {
    EventManager manager;
    manager.AddEventListener("e", Marten::EventCallback{}, nullptr);
    EXPECT_THROW(manager.FireEvent(MakeEvent<NamedEvent>("e"), 0), std::bad_function_call);
}

class DelayedDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast relies on every event fired in these tests being a NamedEvent.
        m_manager.AddEventListener(
            "e",
            [this](const Event* event) { m_delivered.push_back(static_cast<const NamedEvent*>(event)->GetName()); },
            this);
    }
    // The start time is static and outlives the fixture, so a shifted clock would otherwise leak
    // into later tests.
    void TearDown() override { Timer::GlobalReset(); }

    EventManager m_manager;
    std::vector<std::string> m_delivered;
};

TEST_F(DelayedDeliveryTest, DeliveredOnceAtTheFirstUpdateWhenTheDelayHasElapsed) {
    SetClockReading(1000);
    m_manager.FireEvent(MakeEvent<NamedEvent>("e"), 100);
    EXPECT_TRUE(m_delivered.empty());

    // The clock keeps running between setting and reading it; a margin of a
    // few milliseconds keeps this check about "not yet due" on a busy machine.
    SetClockReading(1095);
    m_manager.Update();
    EXPECT_TRUE(m_delivered.empty());

    SetClockReading(1105);
    m_manager.Update();
    EXPECT_EQ(m_delivered.size(), 1u);

    // Far past the due time, the count must stay at 1: a delivered event is no longer stored.
    SetClockReading(5000);
    m_manager.Update();
    EXPECT_EQ(m_delivered.size(), 1u);
}

// Whether an event fired with delay 100 at clock reading 1000 is delivered by
// an update at `reading`. Empty when the clock moved on to the next
// millisecond during firing or updating, so the reading the manager saw is
// not known.
std::optional<bool> DeliveredByAnUpdateAt(unsigned int reading) {
    // Each call builds its own manager, so an event left over from a discarded attempt cannot
    // affect the next one.
    EventManager manager;
    bool delivered = false;
    manager.AddEventListener(
        "e", [&delivered](const Event*) { delivered = true; }, nullptr);
    SetClockReading(1000);
    manager.FireEvent(MakeEvent<NamedEvent>("e"), 100);
    // The clock was set to 1000 before firing. If it still reads 1000 now, the manager must have
    // seen 1000 too.
    if (Timer::GetGlobalMillisec<unsigned int>() != 1000) {
        return std::nullopt;
    }
    SetClockReading(reading);
    manager.Update();
    if (Timer::GetGlobalMillisec<unsigned int>() != reading) {
        return std::nullopt;
    }
    return delivered;
}

// Fired at 1000 with delay 100, the event has waited 99 ms at reading 1099 and is not due; at 1100
// it has waited exactly 100 ms and is. The limit itself counts as elapsed.
TEST_F(DelayedDeliveryTest, DueExactlyWhenTheWholeDelayHasElapsed) {
    for (const auto& [reading, due] : {std::pair{1099u, false}, std::pair{1100u, true}}) {
        std::optional<bool> delivered;
        // A run that crossed a millisecond says nothing; one within it is exact.
        for (int attempt = 0; attempt < 1000 && !delivered; ++attempt) {
            delivered = DeliveredByAnUpdateAt(reading);
        }
        ASSERT_TRUE(delivered.has_value()) << "the clock never stood still for a millisecond";
        EXPECT_EQ(*delivered, due) << "update at " << reading;
    }
}

// The events fall due at 30, 10 and 20, and all are due at 50. Delivery follows the order of
// firing, which gives b, a, b; sorting by due time would give a, b, b.
TEST_F(DelayedDeliveryTest, SeveralDueEventsAreDeliveredInFiringOrderAndReleased) {
    std::vector<std::string> order;
    m_manager.AddEventListener(
        "a", [&](const Event*) { order.push_back("a"); }, nullptr);
    m_manager.AddEventListener(
        "b", [&](const Event*) { order.push_back("b"); }, nullptr);
    int releases = 0;
    SetClockReading(0);
    m_manager.FireEvent(MakeEvent<NamedEvent>("b", &releases), 30);
    m_manager.FireEvent(MakeEvent<NamedEvent>("a", &releases), 10);
    m_manager.FireEvent(MakeEvent<NamedEvent>("b", &releases), 20);
    SetClockReading(50);
    m_manager.Update();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(releases, 3);
}

// The firing time lies 6 ms below 2^32, so the delay of 10 runs across the wrap. At reading 8 the
// unsigned difference is 14, which is at least 10. Comparing against a due time of 4 without
// wrapping would deliver the event in the first update.
TEST_F(DelayedDeliveryTest, DueTestSurvivesTheClockWrapAround) {
    SetClockReading(4294967290ULL);
    m_manager.FireEvent(MakeEvent<NamedEvent>("e"), 10);
    m_manager.Update();
    EXPECT_TRUE(m_delivered.empty());
    // 4 - 4294967290 is 10 in unsigned 32-bit arithmetic: due from reading 4
    // on; a few milliseconds more allow for the clock running meanwhile.
    SetClockReading(8);
    m_manager.Update();
    EXPECT_EQ(m_delivered.size(), 1u);
}

// The listener stores a hundred events while Update is still working through the stored ones. The
// final count requires that none is lost or delivered twice, whichever of the two updates delivers
// it.
TEST_F(DelayedDeliveryTest, EventsStoredByAListenerDuringUpdateAreKeptSafely) {
    m_manager.AddEventListener(
        "chain",
        [this](const Event*) {
            for (int i = 0; i < 100; ++i)
                m_manager.FireEvent(MakeEvent<NamedEvent>("e"), 1);
        },
        nullptr);
    SetClockReading(0);
    m_manager.FireEvent(MakeEvent<NamedEvent>("chain"), 1);
    SetClockReading(10);
    m_manager.Update();
    SetClockReading(20);
    m_manager.Update();
    EXPECT_EQ(m_delivered.size(), 100u);
}

// The fixture's listener is registered first, so it records the event before the second listener
// throws. The event stays stored, and the next update runs all its listeners again, which brings
// the count to 2. A listener can thus see the same event twice after a failure.
TEST_F(DelayedDeliveryTest, InterruptedDispatchKeepsTheRecordForTheNextUpdate) {
    bool fail = true;
    m_manager.AddEventListener(
        "e",
        [&](const Event*) {
            if (fail)
                throw std::runtime_error("listener failed");
        },
        nullptr);
    SetClockReading(0);
    m_manager.FireEvent(MakeEvent<NamedEvent>("e"), 5);
    SetClockReading(10);
    EXPECT_THROW(m_manager.Update(), std::runtime_error);
    fail = false;
    m_manager.Update();
    EXPECT_EQ(m_delivered.size(), 2u);
    m_manager.Update();
    EXPECT_EQ(m_delivered.size(), 2u);
}

// The manager goes out of scope long before the delay of 1000 has passed; it must still give up
// its share, so the event is released once.
TEST_F(DelayedDeliveryTest, DestroyingTheManagerDropsStoredEventsUndelivered) {
    int releases = 0;
    {
        EventManager manager;
        manager.FireEvent(MakeEvent<NamedEvent>("e", &releases), 1000);
    }
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(m_delivered.empty());
}

}  // namespace
