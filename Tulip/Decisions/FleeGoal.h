#pragma once

#include <array>
#include <list>
#include <string>
#include <string_view>

#include <Marten/Event.h>
#include <Marten/Goals.h>
#include <Marten/Vector2.h>

#include "World/EscapeSearch.h"

/// What the bot says when it is trapped, picked at random.
inline constexpr std::array<std::string_view, 12> kTaunts = {
    "Motherfucker!",
    "I hate this!",
    "Cya later",
    "R.I.P Tulip",
    "I am dying help me!",
    "Help! Help! Fire in the hole!",
    "Why me?",
    "I guess i am dead now, ait?",
    "You are funny though.",
    "I hate you",
    "asdhashdashdashd",
    "RAGE QUITING!11?N00BS",
};

/// The chat line for a random value r: "SAY ", taunt number (r mod 48) div 4,
/// then a line feed. A negative r is taken as its distance from zero.
std::string TauntLine(int randomValue);

/// Takes the bot off a threatened tile along the escape route to the nearest
/// escape tile, searched on its own copy of the grid; with no escape tile it
/// says a taunt instead. Re-plans from scratch on every "mapChanged", to
/// which it listens from construction until End().
class FleeGoal : public Marten::CompositeGoal {
public:
    /// position: the bot's own position, not owned; grid: copied.
    FleeGoal(const Vector2<int>* position, const TileGrid& grid);

    /// Searches the escape route and pushes a FollowPathGoal (never bombing)
    /// for it; with no route sends one "SAY " taunt line. Off the map it does neither.
    void Activate() override;
    /// Processes the route; completes when it is walked or there was none.
    int Process() override;
    /// Removes the "mapChanged" listener; the parent calls it before deleting the goal.
    void End() override;

    /// Drops the route, copies the changed map's grid and plans again.
    void OnMapChanged(const Marten::Event* event);

private:
    std::list<int> m_path;
    TileGrid m_grid;
    const Vector2<int>* m_position;
};
