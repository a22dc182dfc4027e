#pragma once

/// The tile rules the bot's searches apply to its navigation graph. Node is a
/// node type with a public char m_tile holding the tile byte.
///
/// A tile byte read as a signed 8-bit number b is either a map character
/// (b >= 32) or the number of ticks until a blast reaches the tile (b < 32,
/// negative values included).
struct TileSearchRules {
    /// A bomb ('B') or a player ('P') is never entered; another map character
    /// always is. A tile under a blast timer is entered only when the path
    /// arrives at least two ticks before the blast: b - arrivalCost > 1.
    template <class Node>
    static bool IsPassable(const Node& node, int arrivalCost) {
        const int tile = static_cast<signed char>(node.m_tile);
        if (tile >= 32) {
            return tile != 'B' && tile != 'P';
        }
        return tile - arrivalCost > 1;
    }

    /// The exploration search ends at the nearest destructible block.
    template <class Node>
    static bool IsTarget(const Node& node) {
        return node.m_tile == '#';
    }
};
