#pragma once

#include <vector>

#include <Marten/Event.h>

class GameMap;

/// The name of the event, under which goals register their listeners.
inline constexpr const char* kMapChanged = "mapChanged";

/// Fired by the map after every refresh, synchronously, so goals holding a
/// plan can re-plan from the new tiles.
class MapChangedEvent : public Marten::Event {
public:
    const char* GetName() const override { return kMapChanged; }

    /// The map that changed; not owned. Set by the publisher after creation.
    GameMap* m_map = nullptr;
};

/// Copies the grid of the map that `event` reports changed into `grid`
/// (reusing the memory `grid` holds); any other event leaves `grid` alone.
void CopyChangedGrid(const Marten::Event* event, std::vector<std::vector<char>>& grid);
