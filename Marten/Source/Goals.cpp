#include "Marten/Goals.h"

namespace Marten {

void BaseGoal::AddGoal(BaseGoal* /*goal*/) {}

void BaseGoal::Activate() {
    m_status = GOAL_ACTIVE;
}

int BaseGoal::Process() {
    return GOAL_FAILED;
}

void BaseGoal::End() {}

void BaseGoal::ActivateIfInactive() {
    if (m_status != GOAL_ACTIVE) {
        Activate();
    }
}

void AtomicGoal::AddGoal(BaseGoal* /*goal*/) {}

void AtomicGoal::Activate() {}

int AtomicGoal::Process() {
    return GOAL_FAILED;
}

void AtomicGoal::End() {}

CompositeGoal::~CompositeGoal() {
    Clear();
}

void CompositeGoal::AddGoal(BaseGoal* goal) {
    if (goal == nullptr) {
        return;
    }
    goal->m_status = GOAL_INACTIVE;
    m_stackOfGoals.push(goal);
    m_status = GOAL_ACTIVE;
}

void CompositeGoal::Activate() {}

int CompositeGoal::Process() {
    return GOAL_FAILED;
}

void CompositeGoal::End() {}

int CompositeGoal::ProcessSubgoals() {
    // The statuses the subgoals hold decide, not what their last Process()
    // returned.
    while (!m_stackOfGoals.empty() && (m_stackOfGoals.top()->IsComplete() || m_stackOfGoals.top()->HasFailed())) {
        BaseGoal* finished = m_stackOfGoals.top();
        finished->End();
        delete finished;
        m_stackOfGoals.pop();
    }
    if (m_stackOfGoals.empty()) {
        return GOAL_COMPLETE;
    }
    const int status = m_stackOfGoals.top()->Process();
    // A completed front goal with others below keeps the composite active;
    // the next call removes it and runs the goal beneath.
    if (status == GOAL_COMPLETE && m_stackOfGoals.size() > 1) {
        return GOAL_ACTIVE;
    }
    return status;
}

void CompositeGoal::Clear() {
    while (!m_stackOfGoals.empty()) {
        BaseGoal* goal = m_stackOfGoals.top();
        goal->End();
        delete goal;
        m_stackOfGoals.pop();
    }
}

}  // namespace Marten
