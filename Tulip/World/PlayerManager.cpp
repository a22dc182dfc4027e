/*
 * Keeps player records across blocks: marking all absent first, then updating each listed id,
 * leaves just the unlisted ones flagged absent.
 */
#include "World/PlayerManager.h"

#include <stdexcept>

void PlayerManager::SetOwnPosition(const Vector2<int>& position) {
    m_ownPosition.x = position.x;
    m_ownPosition.y = position.y;
}

void PlayerManager::MarkAllAbsent() {
    for (auto& [id, player] : m_players) {
        player.MarkAbsent();
    }
}

void PlayerManager::UpdatePlayer(int id, const Vector2<int>& position) {
    PlayerInfo& player = m_players[id];
    player.m_position = position;
    player.MarkPresent();
}

PlayerInfo& PlayerManager::GetPlayer(int id) {
    // Looks up with find because operator[] would insert a default record for an unknown id.
    const auto found = m_players.find(id);
    if (found == m_players.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

void PlayerManager::Clear() {
    m_players.clear();
}
