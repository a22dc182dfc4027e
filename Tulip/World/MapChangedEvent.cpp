/*
 * Snapshots the live grid for a listener; a null event, another event type or an unset map changes
 * nothing.
 */
#include "World/MapChangedEvent.h"

#include "World/GameMap.h"

void CopyChangedGrid(const Marten::Event* event, std::vector<std::vector<char>>& grid) {
    const auto* changed = dynamic_cast<const MapChangedEvent*>(event);
    if (changed != nullptr && changed->m_map != nullptr) {
        grid = changed->m_map->GetGrid();
    }
}
