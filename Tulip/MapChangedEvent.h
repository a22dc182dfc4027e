#pragma once

#include <Marten/Event.h>

class GameMap;

/// Fired by the map after every refresh, synchronously, so goals holding a
/// plan can re-plan from the new tiles.
class MapChangedEvent : public Marten::Event {
public:
    const char* GetName() const override { return "mapChanged"; }

    /// The map that changed; not owned. Set by the publisher after creation.
    GameMap* m_map = nullptr;
};
