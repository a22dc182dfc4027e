/*
 * Rebuilds a full replay from little more than a seed and a list of actions, by playing the match
 * again with the engine. WriteMatchReplay opens the writer, gets the header from MakeHeader and
 * starts the results from that same header, then steps the rounds in order and passes the outcome
 * of each tick to the results and the writer. The flag `written` carries a failed write out
 * through both loops, so nothing more is written after the first failure. The replay shows the
 * game that was played as long as rules, map settings and seats are those it was recorded with.
 */
#include "MatchRecord.h"

#include "Engine/MapGenerator.h"
#include "Players/BuiltinPlayer.h"
#include "Record/ReplayWriter.h"
#include "Record/Results.h"

namespace ArenaEnv {

namespace {

// A fixed map decides the size in the header, whatever width and height say. Ids start at 1, so
// seat 0 becomes id 1 and, as a learner, "player_1".
Arena::ReplayHeader MakeHeader(const RecordedMatch& match, const MatchRecord& record) {
    Arena::ReplayHeader header;
    header.seed = record.seed;
    header.rules = match.rules;
    header.width = match.map ? match.map->width : match.width;
    header.height = match.map ? match.map->height : match.height;
    header.blocks = match.blocks;
    if (match.map) {
        header.mapFile = Arena::MapText(*match.map);
    }
    header.rounds = static_cast<int>(record.rounds.size());
    for (std::size_t seat = 0; seat < match.seats.size(); ++seat) {
        const int id = static_cast<int>(seat) + 1;
        // Learners go by the names the PettingZoo envs give their agents.
        const bool builtin = Arena::IsBuiltinPlayer(match.seats[seat]);
        header.players.push_back({id, builtin ? match.seats[seat] : "player_" + std::to_string(id), match.seats[seat]});
    }
    return header;
}

std::vector<Arena::PlayerResult> InitialResults(const Arena::ReplayHeader& header) {
    std::vector<Arena::PlayerResult> players;
    for (const Arena::ReplayPlayer& player : header.players) {
        Arena::PlayerResult result;
        result.id = player.id;
        result.name = player.name;
        result.spec = player.spec;
        result.joined = true;
        players.push_back(std::move(result));
    }
    return players;
}

}  // namespace

bool WriteMatchReplay(const RecordedMatch& match, const MatchRecord& record, const Arena::FolderHandle& folder,
                      std::string& error) {
    Arena::ReplayWriter writer;
    if (!writer.Open(folder, kReplayFileName)) {
        error = writer.Error();
        return false;
    }
    const Arena::ReplayHeader header = MakeHeader(match, record);
    Arena::Results results(record.seed, header.rounds, InitialResults(header));
    const Arena::GameEngine engine(match.rules);
    const std::size_t players = match.seats.size();
    bool written = writer.WriteHeader(header);
    bool matchOver = true;
    for (std::size_t round = 0; round < record.rounds.size() && written; ++round) {
        // The round's seed follows from the match seed and the round index, so the record needs no
        // maps of its own.
        const std::uint64_t roundSeed = Arena::RoundSeed(record.seed, static_cast<int>(round));
        const Arena::MapLayout map =
            match.map ? *match.map : Arena::GenerateMap(match.width, match.height, match.blocks, roundSeed);
        Arena::GameState state = engine.StartRound(map, static_cast<int>(round), std::vector<bool>(players, true));
        written = writer.WriteRoundStart(roundSeed, state);
        const std::vector<Arena::Action>& actions = record.rounds[round];
        std::vector<bool> aliveBefore(players);
        Arena::TickInput input;
        // One tick is a slice of `players` entries: with 4 players, 12 actions are the ticks
        // starting at 0, 4 and 8. The length must be a multiple of the player count, or the last
        // slice would run past the end.
        for (std::size_t first = 0; first < actions.size() && written; first += players) {
            input.actions.assign(actions.begin() + static_cast<std::ptrdiff_t>(first),
                                 actions.begin() + static_cast<std::ptrdiff_t>(first + players));
            // Counted as a match counts them: a built-in answers at once, a
            // learner's thinking is not the game's.
            for (std::size_t index = 0; index < players; ++index) {
                // Taken before Step changes the state. After the loop it still tells who stood
                // when the last tick began, which the draw below needs.
                aliveBefore[index] = state.players[index].alive;
                Arena::PlayerResult& result = results.Player(static_cast<int>(index) + 1);
                if (aliveBefore[index] && input.actions[index] == Arena::Action::NONE) {
                    ++result.counts.ticksWithoutAction;
                } else if (aliveBefore[index] && Arena::IsBuiltinPlayer(match.seats[index])) {
                    result.responseMs.push_back(0.0);
                }
            }
            const Arena::TickEvents events = engine.Step(state, input);
            results.AddTick(events);
            written = writer.WriteTick(state, events, {});
        }
        // Rounds are played in order, so one that is not over ends the replay here, and matchOver
        // keeps the end line out.
        if (!engine.IsRoundOver(state)) {
            matchOver = false;
            break;
        }
        const std::optional<int> winner = engine.Winner(state);
        std::vector<int> drawn;
        if (!winner) {
            // A draw goes to everyone still standing when the last tick began.
            for (std::size_t index = 0; index < players; ++index) {
                // A round that is over before its first tick has left aliveBefore all false, so
                // the state itself is asked then.
                if (state.tick == 0 ? state.players[index].alive : aliveBefore[index]) {
                    drawn.push_back(static_cast<int>(index) + 1);
                }
            }
        }
        results.AddRoundEnd(winner, drawn);
        written = written && writer.WriteRoundEnd(static_cast<int>(round), state.tick, winner);
    }
    if (written && matchOver) {
        written = writer.WriteEnd(results.ToJson());
    }
    if (!written) {
        error = writer.Error();
    }
    writer.Close();
    return written;
}

}  // namespace ArenaEnv
