/*
 * Checks the life cycle of goals: how they are activated, processed, ended and deleted, and how a
 * composite drives a stack of subgoals. The test goals write each step to a shared journal, and
 * the tests compare its exact contents, so the order of calls matters as much as the returned
 * status. A composite takes ownership of what is added to it, and works on the top goal only. A
 * finished goal stays on the stack until the next ProcessSubgoals call, which ends and deletes it
 * before going on to the goal below.
 */
#include "Marten/Goals.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Marten::AtomicGoal;
using Marten::BaseGoal;
using Marten::CompositeGoal;
using Marten::GOAL_ACTIVE;
using Marten::GOAL_COMPLETE;
using Marten::GOAL_FAILED;
using Marten::GOAL_INACTIVE;

using Journal = std::vector<std::string>;

// An atomic goal that records what is done to it and, when processed, takes
// the status it was told to take next.
class ScriptedGoal : public AtomicGoal {
public:
    // The journal is held by reference and is written to even by the destructor, so it must
    // outlive the goal.
    ScriptedGoal(std::string name, Journal& journal, int result = GOAL_ACTIVE)
        : m_name(std::move(name)), m_journal(journal), m_result(result) {}
    ~ScriptedGoal() override { m_journal.push_back("delete " + m_name); }

    void Activate() override {
        m_status = GOAL_ACTIVE;
        m_journal.push_back("activate " + m_name);
    }
    // Any status other than active leads to a fresh activation first, so a goal scripted to
    // complete writes "activate" again each time it is processed.
    int Process() override {
        ActivateIfInactive();
        m_journal.push_back("process " + m_name);
        m_status = m_result;
        return m_status;
    }
    void End() override { m_journal.push_back("end " + m_name); }

    // Changes the held status without a journal entry, so a test can set up a finished goal that
    // has never run.
    void SetStatus(int status) { m_status = status; }
    void SetResult(int result) { m_result = result; }

private:
    std::string m_name;
    Journal& m_journal;
    int m_result;
};

// A composite that records its own end and deletion and, when processed,
// works through its subgoals.
class JournalComposite : public CompositeGoal {
public:
    JournalComposite(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) {}
    // This body runs before the base class destructor, so "delete" for the composite appears ahead
    // of the entries of the subgoals it still holds.
    ~JournalComposite() override { m_journal.push_back("delete " + m_name); }

    int Process() override {
        ActivateIfInactive();
        m_status = ProcessSubgoals();
        return m_status;
    }
    void End() override { m_journal.push_back("end " + m_name); }

    void SetStatus(int status) { m_status = status; }
    bool IsEmpty() const { return m_stackOfGoals.empty(); }
    // Reads the top without a check, so at least one subgoal must be on the stack.
    const BaseGoal* Front() const { return m_stackOfGoals.top(); }

private:
    std::string m_name;
    Journal& m_journal;
};

class CompositeGoalTest : public ::testing::Test {
protected:
    // The composite owns the goal from here on; the returned pointer is valid only until the
    // composite removes it. AddGoal resets the status, so a test that wants a finished goal must
    // call SetStatus after Add, not before.
    ScriptedGoal* Add(const std::string& name, int result = GOAL_ACTIVE) {
        auto* goal = new ScriptedGoal(name, m_journal, result);
        m_composite.AddGoal(goal);
        return goal;
    }

    // Must be declared before the composite. Members are destroyed in reverse order, and subgoals
    // still on the stack write to the journal as they are deleted.
    Journal m_journal;
    JournalComposite m_composite{"root", m_journal};
};

TEST_F(CompositeGoalTest, NoSubgoalsIsComplete) {
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_COMPLETE);
    EXPECT_TRUE(m_journal.empty());
}

TEST_F(CompositeGoalTest, LastAddedRunsFirstAndTheOneBelowRunsAfterItsRemoval) {
    Add("A");
    ScriptedGoal* b = Add("B", GOAL_COMPLETE);

    // B completes while A waits below it: the composite stays active and B
    // stays on the stack.
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_ACTIVE);
    EXPECT_EQ(m_composite.Front(), b);
    EXPECT_EQ(m_journal, (Journal{"activate B", "process B"}));

    // The next call removes B and processes A in the same call.
    m_journal.clear();
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_ACTIVE);
    EXPECT_EQ(m_journal, (Journal{"end B", "delete B", "activate A", "process A"}));
}

// With nothing below it, a completed goal makes the composite complete at once, yet it is still on
// the stack. The second call removes it, finds the stack empty and reports complete again.
TEST_F(CompositeGoalTest, LastGoalCompletingStaysUntilTheNextCall) {
    Add("A", GOAL_COMPLETE);

    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_COMPLETE);
    EXPECT_FALSE(m_composite.IsEmpty());
    EXPECT_EQ(m_journal, (Journal{"activate A", "process A"}));

    m_journal.clear();
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_COMPLETE);
    EXPECT_TRUE(m_composite.IsEmpty());
    EXPECT_EQ(m_journal, (Journal{"end A", "delete A"}));
}

// Completion is masked as active while other goals wait, but failure is passed on directly. It
// does not clear the stack: the next call drops B and carries on with A, so the caller has to
// react to the failed status when it is returned.
TEST_F(CompositeGoalTest, FailedFrontGoalFailsTheCompositeWhateverLiesBelow) {
    Add("A");
    Add("B", GOAL_FAILED);

    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_FAILED);
    EXPECT_EQ(m_journal, (Journal{"activate B", "process B"}));

    m_journal.clear();
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_ACTIVE);
    EXPECT_EQ(m_journal, (Journal{"end B", "delete B", "activate A", "process A"}));
}

// B, C and D are marked finished without having been processed. Completed and failed goals are
// removed alike, each one ended and deleted before the next, and none of them is activated on the
// way.
TEST_F(CompositeGoalTest, SeveralFinishedGoalsAreRemovedTopFirstInOneCall) {
    Add("A");
    Add("B")->SetStatus(GOAL_COMPLETE);
    Add("C")->SetStatus(GOAL_FAILED);
    Add("D")->SetStatus(GOAL_COMPLETE);

    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_ACTIVE);
    EXPECT_EQ(m_journal,
              (Journal{"end D", "delete D", "end C", "delete C", "end B", "delete B", "activate A", "process A"}));
}

TEST_F(CompositeGoalTest, RemovalFollowsTheHeldStatusNotTheReturnedOne) {
    // B reports completion but then holds an active status again: it is
    // not removed.
    class ReportsCompleteStaysActive : public AtomicGoal {
    public:
        int Process() override {
            m_status = GOAL_ACTIVE;
            return GOAL_COMPLETE;
        }
    };
    Add("A");
    auto* b = new ReportsCompleteStaysActive;
    m_composite.AddGoal(b);

    // The returned completion still counts for the result, which is active because A waits below.
    // A is never reached, since B stays on top, and the journal therefore remains empty.
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_ACTIVE);
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_ACTIVE);
    EXPECT_EQ(m_composite.Front(), b);
    EXPECT_TRUE(m_journal.empty());
}

// The goal is activated and then takes the inactive status it was told to take; the composite
// hands that on unchanged.
TEST_F(CompositeGoalTest, InactiveResultIsPassedOn) {
    Add("A", GOAL_INACTIVE);
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_INACTIVE);
}

// Without the reset, a goal added with a completed status would be removed as finished before it
// had done any work. Adding a goal also revives a composite that had failed.
TEST_F(CompositeGoalTest, AddGoalResetsTheSubgoalAndActivatesTheComposite) {
    m_composite.SetStatus(GOAL_FAILED);
    auto* goal = new ScriptedGoal("A", m_journal);
    goal->SetStatus(GOAL_COMPLETE);

    m_composite.AddGoal(goal);

    EXPECT_EQ(goal->GetStatus(), GOAL_INACTIVE);
    EXPECT_EQ(m_composite.GetStatus(), GOAL_ACTIVE);
}

TEST_F(CompositeGoalTest, NullGoalIsIgnored) {
    m_composite.AddGoal(nullptr);
    EXPECT_TRUE(m_composite.IsEmpty());
    EXPECT_EQ(m_composite.ProcessSubgoals(), GOAL_COMPLETE);
}

// Clear treats the goals as a normal removal does, with End before deletion, but leaves the
// composite's own status to the caller.
TEST_F(CompositeGoalTest, ClearEndsAndDeletesTopFirstAndKeepsTheStatus) {
    Add("A");
    Add("B");
    m_composite.SetStatus(GOAL_FAILED);

    m_composite.Clear();

    EXPECT_EQ(m_journal, (Journal{"end B", "delete B", "end A", "delete A"}));
    EXPECT_TRUE(m_composite.IsEmpty());
    EXPECT_EQ(m_composite.GetStatus(), GOAL_FAILED);
}

TEST(CompositeGoalDeletion, EndsAndDeletesSubgoalsRecursively) {
    Journal journal;
    // Allocated with new so that the deletion happens inside the test, while the journal can still
    // be examined.
    auto* root = new JournalComposite("root", journal);
    root->AddGoal(new ScriptedGoal("A", journal));
    auto* inner = new JournalComposite("inner", journal);
    inner->AddGoal(new ScriptedGoal("C", journal));
    inner->AddGoal(new ScriptedGoal("D", journal));
    root->AddGoal(inner);

    delete root;

    // The root's own End is its owner's business; every subgoal is ended
    // before it is deleted, and the inner composite clears its own stack once
    // its derived destructor (which writes "delete inner") has run.
    EXPECT_EQ(journal, (Journal{"delete root", "end inner", "delete inner", "end D", "delete D", "end C", "delete C",
                                "end A", "delete A"}));
}

// A starting status, and whether ActivateIfInactive is expected to call Activate from it.
struct ReactivationCase {
    int status;
    bool activates;
};

class ActivateIfInactiveTest : public ::testing::TestWithParam<ReactivationCase> {};

TEST_P(ActivateIfInactiveTest, ActivatesEveryGoalThatIsNotActive) {
    Journal journal;
    ScriptedGoal goal("A", journal);
    goal.SetStatus(GetParam().status);

    goal.ActivateIfInactive();

    EXPECT_EQ(goal.GetStatus(), GOAL_ACTIVE);
    // Activation is the sole step that can have written here: SetStatus leaves no entry, and the
    // goal is deleted after this check.
    EXPECT_EQ(journal.size(), GetParam().activates ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(AllStatuses, ActivateIfInactiveTest,
                         ::testing::Values(ReactivationCase{GOAL_INACTIVE, true}, ReactivationCase{GOAL_COMPLETE, true},
                                           ReactivationCase{GOAL_FAILED, true}, ReactivationCase{GOAL_ACTIVE, false}));

// The first run leaves the goal complete. The second must activate it again before processing, so
// a finished goal can be reused without a reset by the caller.
TEST(GoalTest, FinishedGoalProcessedAgainIsActivatedBeforeItWorks) {
    Journal journal;
    ScriptedGoal goal("A", journal, GOAL_COMPLETE);
    EXPECT_EQ(goal.Process(), GOAL_COMPLETE);
    journal.clear();

    goal.SetResult(GOAL_ACTIVE);
    EXPECT_EQ(goal.Process(), GOAL_ACTIVE);
    EXPECT_EQ(journal, (Journal{"activate A", "process A"}));
}

// The unextended classes report failure from Process without storing it as their status. Activate
// differs: BaseGoal becomes active, while the atomic and composite goals stay inactive, so a
// derived class that wants to become active has to set the status itself.
TEST(GoalTest, BaseDefaults) {
    BaseGoal base;
    EXPECT_EQ(base.GetStatus(), GOAL_INACTIVE);
    EXPECT_EQ(base.Process(), GOAL_FAILED);
    EXPECT_EQ(base.GetStatus(), GOAL_INACTIVE);
    base.Activate();
    EXPECT_TRUE(base.IsActive());

    AtomicGoal atomic;
    atomic.Activate();
    EXPECT_EQ(atomic.GetStatus(), GOAL_INACTIVE);
    EXPECT_EQ(atomic.Process(), GOAL_FAILED);

    CompositeGoal composite;
    composite.Activate();
    EXPECT_EQ(composite.GetStatus(), GOAL_INACTIVE);
    EXPECT_EQ(composite.Process(), GOAL_FAILED);
}

// Goals that cannot hold subgoals do not take ownership. After both have been destroyed the
// journal is still empty, so the given goal was neither ended nor deleted; its status is untouched
// too, and the test deletes it itself.
TEST(GoalTest, LeafGoalsIgnoreAddedGoalsWhichStayTheCallers) {
    Journal journal;
    auto* given = new ScriptedGoal("given", journal);
    given->SetStatus(GOAL_COMPLETE);
    {
        BaseGoal base;
        AtomicGoal atomic;
        base.AddGoal(given);
        atomic.AddGoal(given);
        EXPECT_EQ(atomic.GetStatus(), GOAL_INACTIVE);
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(given->GetStatus(), GOAL_COMPLETE);
    delete given;
}

}  // namespace
