/*
 * Answers every view with no action and keeps no state.
 */
#include "Players/IdlePlayer.h"

namespace Arena {

Action IdlePlayer::Decide(const PlayerView&) {
    return Action::NONE;
}

}  // namespace Arena
