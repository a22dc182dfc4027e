#pragma once

#include <map>

#include <Marten/Vector2.h>

/// What the bot knows of one player.
class PlayerInfo {
public:
    /// The tile where the player was last listed.
    Vector2<int>& GetPosition() { return m_position; }
    const Vector2<int>& GetPosition() const { return m_position; }
    /// True when the player was missing from the latest player block.
    bool IsAbsent() const { return m_absent; }
    void MarkAbsent() { m_absent = true; }
    void MarkPresent() { m_absent = false; }

    Vector2<int> m_position;
    bool m_absent = false;
};

/// The players by id and the bot's own tile.
class PlayerManager {
public:
    /// The own tile; its address never changes, so goals may keep a pointer.
    Vector2<int>& GetOwnPosition() { return m_ownPosition; }
    const Vector2<int>& GetOwnPosition() const { return m_ownPosition; }
    void SetOwnPosition(const Vector2<int>& position);

    /// Marks every known player absent (start of a player block).
    void MarkAllAbsent();
    /// Creates the record for id when missing, moves it to position and marks it present.
    void UpdatePlayer(int id, const Vector2<int>& position);
    /// The record for id; throws std::out_of_range ("invalid map<K, T> key") for an unknown id.
    PlayerInfo& GetPlayer(int id);
    /// Every record in ascending id order.
    const std::map<int, PlayerInfo>& GetPlayers() const { return m_players; }
    /// Removes every record; the own position is kept.
    void Clear();

private:
    std::map<int, PlayerInfo> m_players;
    Vector2<int> m_ownPosition;
};
