// The Python face of the batched games: numpy views over the batch's own
// buffers, so a step copies nothing, and the interpreter lock released while
// the games play.
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Engine/RuleKnobs.h"
#include "Engine/SplitMix64.h"
#include "GameBatch.h"
#include "Observation.h"
#include "Players/PlayerRegistry.h"
#include "Record/ReplayPage.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;
using ArenaEnv::BatchConfig;
using ArenaEnv::GameBatch;

namespace {

// Wraps the buffer without copying it. `owner` becomes the array's base, so the batch lives at
// least as long as any view of it. The view holds a plain pointer, so the vector must not
// reallocate while views are in use.
template <class T>
py::array_t<T> View(const std::vector<T>& buffer, std::vector<py::ssize_t> shape, py::handle owner) {
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t stride = sizeof(T);
    // Strides are built from the last axis back, for C order. For one-byte elements and shape {2,
    // 3, 4} they come out as 1 for the last axis, then 4, then 12. The test lowers `axis` after
    // comparing, so the unsigned index stops at 0 without wrapping.
    for (std::size_t axis = shape.size(); axis-- > 0;) {
        strides[axis] = stride;
        stride *= shape[axis];
    }
    // Read-only: the next step overwrites the buffer, and a caller's write would
    // change what the batch reports, not the games.
    py::array_t<T> array(shape, strides, buffer.data(), owner);
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// Shared by MakeConfig and validate_map, so a map checked from Python beforehand meets the same
// parser as one given to a batch. pybind11 turns std::invalid_argument into a Python ValueError
// that carries the parser's message.
Arena::MapLayout ParseMap(const std::string& text, int players) {
    Arena::MapLayout map;
    std::string error;
    if (!Arena::ParseMapText(text, map, error, players)) {
        throw std::invalid_argument("map_file: " + error);
    }
    return map;
}

// Gathers the constructor's arguments into one config. It throws on a bad map or a missing rule,
// which happens before any batch is built.
BatchConfig MakeConfig(std::vector<std::string> seats, int games, int threads, int width, int height, double blocks,
                       const std::optional<std::string>& mapText, const std::map<std::string, int>& rules,
                       int searchBudget, bool danger, bool finishRounds, int recordedGame) {
    BatchConfig config;
    config.seats = std::move(seats);
    config.games = games;
    config.threads = threads;
    config.width = width;
    config.height = height;
    config.blocks = blocks;
    if (mapText) {
        // The player count comes from config.seats, since the parameter `seats` was moved from
        // above and can no longer be relied on.
        config.map = ParseMap(*mapText, static_cast<int>(config.seats.size()));
    }
    // Walks the engine's table of knobs, not the caller's map, so each rule in the table must be
    // given and no default is filled in silently. The knob's member pointer says which field of
    // the rules gets the number, so a new row needs no code here.
    for (const Arena::RuleKnob& knob : Arena::kRuleKnobs) {
        const auto given = rules.find(knob.flag);
        if (given == rules.end()) {
            throw std::invalid_argument(std::string("rules: ") + knob.flag + " is missing");
        }
        config.rules.*knob.member = given->second;
    }
    config.searchBudget = searchBudget;
    config.danger = danger;
    config.finishRounds = finishRounds;
    config.recordedGame = recordedGame;
    return config;
}

// Copies the state into Python objects, so the result stays as it is when the batch steps on. The
// player and bomb tuples have the order encode_view takes them in: id, x, y, alive and x, y,
// timer, owner.
py::dict StateDict(const Arena::GameState& state) {
    py::list players;
    for (const Arena::PlayerState& player : state.players) {
        players.append(py::make_tuple(player.id, player.position.x, player.position.y, player.alive));
    }
    py::list bombs;
    for (const Arena::Bomb& bomb : state.bombs) {
        bombs.append(py::make_tuple(bomb.position.x, bomb.position.y, bomb.timer, bomb.owner));
    }
    py::dict result;
    result["width"] = state.width;
    result["height"] = state.height;
    result["rows"] = state.Rows();
    result["players"] = players;
    result["bombs"] = bombs;
    result["round"] = state.round;
    result["tick"] = state.tick;
    return result;
}

// What a bot rebuilds from one tick's message: the map rows, every player by id
// with its tile and whether it is listed, the bombs with their timers and, for
// those the bot laid itself, its id as owner.
Arena::GameState StateFromView(int width, int height, const std::vector<std::string>& rows,
                               const std::vector<std::tuple<int, int, int, bool>>& players,
                               const std::vector<std::tuple<int, int, int, int>>& bombs) {
    Arena::GameState state;
    state.width = width;
    state.height = height;
    // The sizes are checked before anything is indexed, since the tile string and the planes are
    // both laid out by them.
    if (width < 1 || height < 1 || static_cast<int>(rows.size()) != height) {
        throw std::invalid_argument("rows: expected " + std::to_string(height) + " rows of " + std::to_string(width));
    }
    for (const std::string& row : rows) {
        if (static_cast<int>(row.size()) != width) {
            throw std::invalid_argument("rows: a row of " + std::to_string(row.size()) + " characters, expected " +
                                        std::to_string(width));
        }
        // Rows are joined without a separator, which is why each must be exactly `width` long. On
        // a map 15 wide, column 3 of row 2 lands at 2 * 15 + 3 = 33, and one short row would shift
        // everything after it.
        state.tiles += row;
    }
    for (const auto& [id, x, y, alive] : players) {
        // The id must be one more than the number of players stored so far: with two stored, the
        // next has to be 3. This makes players[id - 1] the right player, which both encoders count
        // on. Dead players must be listed too, with a tile on the map, or the ids after them would
        // not fit.
        if (id != static_cast<int>(state.players.size()) + 1 || !state.Inside({x, y})) {
            throw std::invalid_argument("players: player " + std::to_string(id) + " out of order or off the map");
        }
        state.players.push_back({id, {x, y}, alive});
    }
    // The encoder takes a remainder by the player count, so it may not be zero. It also gives each
    // player a plane, and one player above the maximum would land in the danger plane or past the
    // end of the array.
    if (state.players.size() < Arena::kMinPlayers || state.players.size() > Arena::kMaxPlayers) {
        throw std::invalid_argument("players: 2 to 4 players, got " + std::to_string(state.players.size()));
    }
    for (const auto& [x, y, timer, owner] : bombs) {
        // The bomb's tile becomes an index into the timer plane, so it has to lie on the map.
        if (!state.Inside({x, y})) {
            throw std::invalid_argument("bombs: a bomb off the map");
        }
        state.bombs.push_back({{x, y}, timer, owner});
    }
    return state;
}

// Encodes a single view given as plain Python values, with no batch needed. `blast` matters only
// for the danger plane and `maxBombs` only for the mask. The returned arrays are new ones that the
// caller owns and may write to.
py::tuple EncodeView(int width, int height, const std::vector<std::string>& rows,
                     const std::vector<std::tuple<int, int, int, bool>>& players,
                     const std::vector<std::tuple<int, int, int, int>>& bombs, int selfId, int blast, int maxBombs,
                     bool danger) {
    const Arena::GameState state = StateFromView(width, height, rows, players, bombs);
    // Both encoders read players[selfId - 1] without a check of their own, so a wrong id has to
    // stop here.
    if (selfId < 1 || selfId > static_cast<int>(state.players.size())) {
        throw std::invalid_argument("self_id: no player " + std::to_string(selfId));
    }
    // The array starts with undefined contents. That is enough, because EncodeObservation writes
    // or clears each of the planes before it marks anything.
    py::array_t<std::uint8_t> observation({ArenaEnv::PlaneCount(danger), height, width});
    py::array_t<std::int8_t> mask(ArenaEnv::kActionCount);
    ArenaEnv::EncodeObservation(state, selfId, blast, danger, observation.mutable_data());
    ArenaEnv::EncodeActionMask(state, selfId, maxBombs, mask.mutable_data());
    return py::make_tuple(observation, mask);
}

// A file that cannot be written is the caller's surroundings, not a bug:
// an OSError, as Python's own file functions raise.
[[noreturn]] void RaiseOSError(const std::string& message) {
    // The error must be set first: error_already_set picks up the Python error that is pending
    // when it is constructed. Both calls touch the interpreter, so its lock must be held.
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// Writes the recorded game's replay, and its page beside it when `page`, in
// `folder` (made when missing); returns the replay's path.
std::string WriteReplay(GameBatch& batch, const std::string& folder, bool page) {
    std::string error;
    const std::optional<Arena::FolderHandle> handle = Arena::FolderHandle::MakeRoot(folder, error);
    // The tests run from left to right and stop at the first failure. The handle is therefore used
    // only when it exists, and the page is made only once the replay it is built from has been
    // written.
    if (!handle || !batch.WriteReplay(*handle, error) ||
        (page && !Arena::WriteReplayPage(*handle, ArenaEnv::kReplayFileName, ArenaEnv::kReplayPageFileName, error))) {
        RaiseOSError(error);
    }
    return (handle->Path() / ArenaEnv::kReplayFileName).string();
}

// The C++ core alone, for the benchmarks: `steps` ticks of every game with
// uniformly drawn action codes, auto-reset, no Python in between. Returns the
// seconds it took.
double RunCore(GameBatch& batch, int steps, std::uint64_t seed) {
    // One code per learner in each game, in one flat row: 8 games with 2 learners take 16.
    std::vector<std::int64_t> actions(static_cast<std::size_t>(batch.Games() * batch.Learners()));
    // Held for the whole run, since the loop below touches no Python object. Other Python threads
    // can run meanwhile, but they must leave this batch alone.
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < steps; ++step) {
        for (std::int64_t& action : actions) {
            // The remainder gives a code from 0 to 5, so a draw of 20 becomes 2. Codes are drawn
            // without looking at the action mask, so many can be moves the rules do not accept.
            // The same starting seed draws the same codes again.
            action = static_cast<std::int64_t>(Arena::NextSplitMix64(seed) % ArenaEnv::kActionCount);
        }
        batch.Step(actions.data(), true);
    }
    // The time includes drawing the codes as well as the steps.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The name _core has to match the file name of the built extension, or Python cannot import it.
// The functions come first, then the GameBatch class, whose properties hand out views through
// View.
PYBIND11_MODULE(_core, module) {
    module.doc() = "The arena's engine and built-in players, many games per call.";

    // The engine's rule numbers as the arena's command line names them: a new
    // rule row reaches the package with nothing written here.
    module.def("rule_knobs", [] {
        // A default-constructed Rules holds the engine's own defaults, and the member pointer
        // reads each knob's value from it.
        const Arena::Rules rules;
        py::list knobs;
        for (const Arena::RuleKnob& knob : Arena::kRuleKnobs) {
            py::dict row;
            row["flag"] = knob.flag;
            row["help"] = knob.help;
            row["default"] = rules.*knob.member;
            row["low"] = knob.low;
            row["high"] = knob.high;
            knobs.append(row);
        }
        return knobs;
    });
    module.def("map_defaults", [] {
        return py::make_tuple(Arena::kDefaultMapWidth, Arena::kDefaultMapHeight, Arena::kDefaultBlocks);
    });
    module.def("search_budget", [] {
        // The order is default, lowest, highest, and callers have to unpack it that way.
        return py::make_tuple(Arena::kDefaultSearchBudget, Arena::kMinSearchBudget, Arena::kMaxSearchBudget);
    });
    module.def("builtin_players", [] {
        py::list names;
        for (const Arena::PlayerEntry& entry : Arena::PlayerRegistry()) {
            // The registry also has entries of other kinds, which are passed over here.
            if (Arena::IsBuiltIn(entry.kind)) {
                names.append(std::string(entry.spec));
            }
        }
        return names;
    });
    module.def("is_builtin", [](const std::string& name) { return Arena::IsBuiltinPlayer(name); });
    // What is wrong with a built-in's settings ("search:budget=5"), in the arena's own words.
    module.def("spec_problem",
               [](const std::string& spec) { return Arena::SpecProblem(spec, Arena::SpecChoice::STARTED); });
    module.def("plane_count", &ArenaEnv::PlaneCount);
    module.def("validate_map", [](const std::string& text, int players) {
        // The map is parsed in full for its errors and then dropped, apart from its size.
        const Arena::MapLayout map = ParseMap(text, players);
        return py::make_tuple(map.width, map.height);
    });
    module.def("encode_view", &EncodeView, py::arg("width"), py::arg("height"), py::arg("rows"), py::arg("players"),
               py::arg("bombs"), py::arg("self_id"), py::arg("blast"), py::arg("max_bombs"), py::arg("danger"));
    module.def("run_core", &RunCore, py::arg("batch"), py::arg("steps"), py::arg("seed"));

    py::class_<GameBatch>(module, "GameBatch")
        .def(py::init([](std::vector<std::string> seats, int games, int threads, int width, int height,
                         double blocks, std::optional<std::string> mapText, std::map<std::string, int> rules,
                         int searchBudget, bool danger, bool finishRounds, int recordedGame) {
                 // BatchConfig is not known to Python, so a factory takes plain arguments and
                 // builds it. The unique_ptr passes ownership of the batch to the Python object.
                 return std::make_unique<GameBatch>(MakeConfig(std::move(seats), games, threads, width, height,
                                                               blocks, mapText, rules, searchBudget, danger,
                                                               finishRounds, recordedGame));
             }),
             py::arg("seats"), py::arg("games"), py::arg("threads"), py::arg("width"), py::arg("height"),
             py::arg("blocks"), py::arg("map_text"), py::arg("rules"), py::arg("search_budget"), py::arg("danger"),
             py::arg("finish_rounds"), py::arg("record_game") = -1)
        .def_property_readonly("width", &GameBatch::Width)
        .def_property_readonly("height", &GameBatch::Height)
        .def_property_readonly("planes", &GameBatch::Planes)
        .def_property_readonly("learner_ids", &GameBatch::LearnerIds)
        .def("reset_match", &GameBatch::ResetMatch, py::arg("game"), py::arg("seed"))
        .def("next_episode", &GameBatch::NextEpisode, py::arg("game"))
        .def(
            "step",
            [](GameBatch& batch, const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>& actions,
               bool autoreset, std::optional<py::array_t<std::uint8_t, py::array::c_style>> observations,
               std::optional<py::array_t<std::int8_t, py::array::c_style>> masks) {
                // Only the total is compared, so a flat array and one of shape (games, learners)
                // both pass. Other number types arrive here already converted to 64-bit codes. The
                // check matters because Step gets a bare pointer and no length.
                if (actions.size() != static_cast<py::ssize_t>(batch.Games() * batch.Learners())) {
                    throw std::invalid_argument("actions: expected " +
                                                std::to_string(batch.Games() * batch.Learners()) + " codes, got " +
                                                std::to_string(actions.size()));
                }
                // The two arrays go together, and their sizes must equal those of the batch's own
                // buffers, since they too are passed on as bare pointers. The sizes are looked at
                // only when both are present.
                if (observations.has_value() != masks.has_value() ||
                    (observations && (observations->size() != static_cast<py::ssize_t>(batch.Observations().size()) ||
                                      masks->size() != static_cast<py::ssize_t>(batch.ActionMasks().size())))) {
                    throw std::invalid_argument("observations, action_masks: both or neither, as large as the batch's");
                }
                // The pointers are fetched while the interpreter lock is still held. mutable_data
                // throws for an array that is not writeable, so one of the batch's own read-only
                // views is refused as a target. Null stands for no array given.
                const std::int64_t* data = actions.data();
                std::uint8_t* observationsOut = observations ? observations->mutable_data() : nullptr;
                std::int8_t* masksOut = masks ? masks->mutable_data() : nullptr;
                // From here on no Python object may be touched. The array arguments outlive this
                // guard, so their memory stays valid during the step and the lock is back before
                // they are released.
                py::gil_scoped_release release;
                batch.Step(data, autoreset, observationsOut, masksOut);
            },
            // No conversion: a converted array would be a temporary copy, written and dropped.
            py::arg("actions"), py::arg("autoreset"), py::arg("observations").noconvert() = py::none(),
            py::arg("action_masks").noconvert() = py::none())
        .def("write_replay", &WriteReplay, py::arg("folder"), py::arg("page"))
        .def("state", [](const GameBatch& batch, int game) { return StateDict(batch.State(game)); })
        .def_property_readonly("observations",
                               [](py::object self) {
                                   // The property takes the Python object itself and not a
                                   // GameBatch reference, because View needs that object as the
                                   // owner. The cast gives a reference, so the batch is not
                                   // copied. The properties below do the same.
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   return View(b.Observations(),
                                               {b.Games(), b.Learners(), b.Planes(), b.Height(), b.Width()}, self);
                               })
        .def_property_readonly("action_masks",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   // The last axis is indexed by action code, as in the array
                                   // encode_view returns.
                                   return View(b.ActionMasks(), {b.Games(), b.Learners(), ArenaEnv::kActionCount},
                                               self);
                               })
        .def_property_readonly("rewards",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   // One value per learner in each game. With 2 learners, learner
                                   // 1 of game 3 is element 3 * 2 + 1 = 7 of the buffer.
                                   return View(b.Rewards(), {b.Games(), b.Learners()}, self);
                               })
        .def_property_readonly("terminated",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   return View(b.Terminated(), {b.Games(), b.Learners()}, self);
                               })
        .def_property_readonly("truncated",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   return View(b.Truncated(), {b.Games(), b.Learners()}, self);
                               })
        .def_property_readonly("episode_over",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   // This one and the two game_ properties below have a single
                                   // axis, one entry per game, where terminated and truncated have
                                   // one per learner.
                                   return View(b.EpisodeOver(), {b.Games()}, self);
                               })
        .def_property_readonly("game_terminated",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   return View(b.GameTerminated(), {b.Games()}, self);
                               })
        .def_property_readonly("game_truncated",
                               [](py::object self) {
                                   const GameBatch& b = self.cast<const GameBatch&>();
                                   return View(b.GameTruncated(), {b.Games()}, self);
                               })
        .def_property_readonly("sent_actions", [](py::object self) {
            const GameBatch& b = self.cast<const GameBatch&>();
            // The second axis is sized by Players(), not by Learners() as in rewards, so the two
            // cannot be indexed alike when these counts differ.
            return View(b.SentActions(), {b.Games(), b.Players()}, self);
        });
}
