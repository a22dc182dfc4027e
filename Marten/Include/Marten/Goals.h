#pragma once

#include <deque>
#include <stack>

namespace Marten {

/// Status of a goal; stored and returned as int.
enum Goal_Status {
    GOAL_FAILED = 0,
    GOAL_COMPLETE = 1,
    GOAL_ACTIVE = 2,
    GOAL_INACTIVE = 3,
};

/// Abstract base of all goals. A new goal is GOAL_INACTIVE.
class BaseGoal {
public:
    BaseGoal() = default;
    virtual ~BaseGoal() = default;

    BaseGoal(const BaseGoal&) = delete;
    BaseGoal& operator=(const BaseGoal&) = delete;

    /// The base ignores goal: it takes no ownership and the caller still has
    /// to delete it.
    virtual void AddGoal(BaseGoal* goal);
    /// The base sets the status to GOAL_ACTIVE.
    virtual void Activate();
    /// The base returns GOAL_FAILED and leaves the status unchanged.
    virtual int Process();
    /// The base does nothing.
    virtual void End();

    bool IsActive() const { return m_status == GOAL_ACTIVE; }
    bool IsComplete() const { return m_status == GOAL_COMPLETE; }
    bool HasFailed() const { return m_status == GOAL_FAILED; }
    int GetStatus() const { return m_status; }

    /// Calls Activate() whenever the goal is not active: an inactive goal, and
    /// equally one that has completed or failed, so a finished root goal
    /// starts over the next time it is processed.
    void ActivateIfInactive();

protected:
    int m_status = GOAL_INACTIVE;

    friend class CompositeGoal;
};

/// A leaf goal. Derived goals override Activate() (which does nothing here,
/// leaving the status to them) and Process() (which fails here).
class AtomicGoal : public BaseGoal {
public:
    /// Ignored, as in the base: goal stays the caller's to delete.
    void AddGoal(BaseGoal* goal) override;
    void Activate() override;
    int Process() override;
    void End() override;
};

/// A goal with a stack of subgoals; the top of the stack is the front
/// subgoal, the one processed. The composite owns every subgoal on its stack
/// and ends and deletes it when removing it, also when the composite itself
/// is deleted.
class CompositeGoal : public BaseGoal {
public:
    CompositeGoal() = default;
    /// Clear(): every subgoal is ended and deleted, the top one first.
    ~CompositeGoal() override;

    /// Takes ownership of goal and pushes it on top of the stack, so the goal
    /// added last is processed first; goal becomes GOAL_INACTIVE and the
    /// composite GOAL_ACTIVE. A null goal is ignored.
    void AddGoal(BaseGoal* goal) override;
    void Activate() override;
    int Process() override;
    void End() override;

    /// Removes finished subgoals from the top (End(), then delete), then
    /// processes the front subgoal. Returns GOAL_COMPLETE when no subgoal is
    /// left; GOAL_ACTIVE when the front subgoal completed with others below
    /// it; otherwise the front subgoal's result. The finished front subgoal
    /// stays on the stack until the next call or Clear().
    virtual int ProcessSubgoals();

    /// Ends and deletes every subgoal, the most recently added first. The
    /// composite's own status is unchanged.
    void Clear();

protected:
    std::stack<BaseGoal*, std::deque<BaseGoal*>> m_stackOfGoals;
};

}  // namespace Marten
