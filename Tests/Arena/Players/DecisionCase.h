#pragma once

#include "Engine/GameState.h"

#include <ostream>

namespace ArenaTest {

// A situation in which one action is clearly right for player 1, for the
// built-in players' tables.
struct DecisionCase {
    const char* name;
    int blast;
    const char* map;  // drawn as for Draw; lower-case bombs are player 1's, as far as the drawing goes
    Arena::Action expected;
};

inline void PrintTo(const DecisionCase& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace ArenaTest
