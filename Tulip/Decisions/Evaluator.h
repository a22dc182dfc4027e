#pragma once

#include <Marten/Goals.h>

/// Scores how desirable one course of action is now and creates the goal
/// that carries it out. Evaluators are built as local objects and never
/// deleted through this base.
class Evaluator {
public:
    /// The score of the course; higher is more desirable.
    virtual double Desirability() const = 0;
    /// A new goal for the course; the caller owns it.
    virtual Marten::BaseGoal* CreateGoal() const = 0;

protected:
    Evaluator() = default;
    ~Evaluator() = default;
    Evaluator(const Evaluator&) = default;
    Evaluator& operator=(const Evaluator&) = default;
};
