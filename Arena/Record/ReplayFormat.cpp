/*
 * Maps actions to and from the letters of a compact tick line, with one table serving both
 * directions, and steps a bomb list forward by one tick. The writer and the reader both run that
 * step, so a line needs its bombs only where the step gives another list.
 */
#include "Record/ReplayFormat.h"

#include <algorithm>
#include <iterator>

namespace Arena {

namespace {

struct Letter {
    char letter;
    Action action;
};

constexpr Letter kLetters[] = {
    {'U', Action::UP}, {'D', Action::DOWN}, {'L', Action::LEFT}, {'R', Action::RIGHT}, {'B', Action::BOMB},
};

}  // namespace

char ActionLetter(Action action, bool valid) {
    for (const Letter& entry : kLetters) {
        if (entry.action == action) {
            return valid ? entry.letter : static_cast<char>(entry.letter - 'A' + 'a');
        }
    }
    return '-';
}

void AdvanceBombs(std::vector<Bomb>& bombs, const std::vector<AppliedAction>& actions,
                  const std::vector<PlayerState>& players, const std::vector<Position>& blasts, int bombTimer) {
    // The order counts: timers drop first, so a bomb laid in this tick keeps the full bombTimer,
    // and the blasts come last, so they also remove a bomb just laid.
    for (Bomb& bomb : bombs) {
        --bomb.timer;
    }
    for (const AppliedAction& action : actions) {
        if (action.action == Action::BOMB && action.valid && action.id >= 1 &&
            action.id <= static_cast<int>(players.size())) {
            bombs.push_back({players[static_cast<std::size_t>(action.id - 1)].position, bombTimer, action.id});
        }
    }
    if (!blasts.empty()) {
        std::erase_if(bombs, [&](const Bomb& bomb) {
            return std::find(blasts.begin(), blasts.end(), bomb.position) != blasts.end();
        });
    }
}

std::optional<LetteredAction> ActionOfLetter(char letter) {
    for (const Letter& entry : kLetters) {
        if (entry.letter == letter || entry.letter - 'A' + 'a' == letter) {
            return LetteredAction{entry.action, letter == entry.letter};
        }
    }
    return std::nullopt;
}

}  // namespace Arena
