/*
 * Converts round records to and from lines of JSON and maintains the file that holds them, one
 * round a line. RoundToJson writes facts along with values that follow from them, and
 * RoundFromJson derives those values again and rejects a line that contradicts itself. Reading
 * runs through VisitRoundLines, which hands good and damaged lines to a visitor and reports an
 * unfinished last line apart. RoundsFile must be opened, directly or by Rewrite, before Append and
 * Sync. A failure closes it and keeps the error, and later appends return false until it is opened
 * or rewritten again.
 */
#include "Tournament/RoundRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include <Marten/Assert.h>

#include "Files/FileStream.h"

namespace Arena {

namespace {

// Fits in an int, so ReadInt can narrow a checked value without loss.
constexpr int kMaxCount = 1'000'000'000;
/// No tick waits this long; a larger response time is not one the arena wrote.
constexpr double kMaxResponseMs = 1e9;

// Response times are kept to the microsecond: finer digits are noise and
// only make the file longer.
double RoundedMs(double value) {
    // 1.23456 ms becomes 1234.56, rounds to 1235 and is kept as 1.235.
    return std::round(value * 1000.0) / 1000.0;
}

bool ReadInt(const nlohmann::json& object, const char* key, int low, int high, int& value, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        error = std::string("'") + key + "' is missing or not a whole number";
        return false;
    }
    // An unsigned number above the range of long long turns negative here and then fails the test
    // against `low`, which holds as long as callers pass a `low` of at least 0.
    const long long number = found->get<long long>();
    if (number < low || number > high) {
        error = std::string("'") + key + "' is out of range";
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool ReadBool(const nlohmann::json& object, const char* key, bool& value, std::string& error) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) {
        error = std::string("'") + key + "' is missing or not true/false";
        return false;
    }
    value = found->get<bool>();
    return true;
}

// `ticks` is the round's length, so the caller must have read it before the players. The limits on
// place and kills are those of a round with up to four seats.
std::optional<PlayerRound> PlayerFromJson(const nlohmann::json& object, int entrants, int ticks, std::string& error) {
    if (!object.is_object()) {
        error = "a player is not an object";
        return std::nullopt;
    }
    PlayerRound player;
    // The chain stops at the first field that fails, so `error` names that one.
    if (!ReadInt(object, "entrant", 0, entrants - 1, player.entrant, error) ||
        !ReadBool(object, "joined", player.joined, error) || !ReadInt(object, "place", 1, 4, player.place, error) ||
        !ReadBool(object, "won", player.won, error) || !ReadBool(object, "drew", player.drew, error) ||
        !ReadInt(object, "deaths", 0, 1, player.counts.deaths, error) ||
        !ReadInt(object, "deathsByOwnBomb", 0, 1, player.counts.deathsByOwnBomb, error) ||
        !ReadInt(object, "kills", 0, 3, player.counts.kills, error) ||
        !ReadInt(object, "blocksDestroyed", 0, kMaxCount, player.counts.blocksDestroyed, error) ||
        !ReadInt(object, "bombsLaid", 0, kMaxCount, player.counts.bombsLaid, error) ||
        !ReadInt(object, "invalidActions", 0, kMaxCount, player.counts.invalidActions, error) ||
        !ReadInt(object, "ticksWithoutAction", 0, kMaxCount, player.counts.ticksWithoutAction, error)) {
        return std::nullopt;
    }
    // Rounds recorded before blocked moves were told apart from invalid ones have none.
    if (object.contains("blockedMoves") &&
        !ReadInt(object, "blockedMoves", 0, kMaxCount, player.counts.blockedMoves, error)) {
        return std::nullopt;
    }
    const auto death = object.find("death");
    if (death == object.end() || !(death->is_null() || death->is_number_integer())) {
        error = "'death' is missing or neither null nor a tick";
        return std::nullopt;
    }
    // A null leaves `end` empty, which stands for a player still alive when the round ended. The
    // tick may equal `ticks`: a death in the last tick counts as inside the round.
    if (death->is_number_integer()) {
        const long long tick = death->get<long long>();
        if (tick < 0 || tick > ticks) {
            error = "'death' is outside the round";
            return std::nullopt;
        }
        player.end = static_cast<int>(tick);
    }
    const auto response = object.find("responseMs");
    if (response == object.end() || !response->is_array()) {
        error = "'responseMs' is missing or not a list";
        return std::nullopt;
    }
    for (const nlohmann::json& sample : *response) {
        // Written as a negated range so that a NaN, for which both comparisons are false, would be
        // refused as well.
        if (!sample.is_number() || !(sample.get<double>() >= 0.0 && sample.get<double>() <= kMaxResponseMs)) {
            error = "'responseMs' holds something other than a time";
            return std::nullopt;
        }
        player.responseMs.push_back(sample.get<double>());
    }
    return player;
}

/// Whether each player's win, draw and death counts follow from the ends, as
/// the match gives them: the round's one survivor wins; without one, everyone
/// still standing when the last tick began draws.
bool CheckOutcomes(const RoundRecord& round, std::string& error) {
    // A player without an end is a survivor. Example with 300 ticks: ends 120, 300, 300, 200 leave
    // no survivor, so the two out at 300 drew; ends 120, none, 250, 300 leave one, who won, and
    // the player out at 300 did not draw. With several survivors, they and anyone out at 300 drew.
    const auto survivors = std::count_if(round.players.begin(), round.players.end(),
                                         [](const PlayerRound& player) { return !player.end; });
    for (std::size_t seat = 0; seat < round.players.size(); ++seat) {
        const PlayerRound& player = round.players[seat];
        const bool won = survivors == 1 && !player.end;
        // The test for ticks > 0 matters in a round of no ticks: an end of 0 would equal the last
        // tick there and turn a player who was never in the round into one who drew.
        const bool drew = survivors != 1 && (!player.end || (round.ticks > 0 && *player.end == round.ticks));
        const std::string who = "player " + std::to_string(seat + 1);
        if (player.won != won) {
            error = "'won' of " + who + " does not follow from the deaths";
            return false;
        }
        if (player.drew != drew) {
            error = "'drew' of " + who + " does not follow from the deaths";
            return false;
        }
        // Out from tick 0 is never having been there, which is no death.
        const bool died = player.end && *player.end > 0;
        // `deaths` is 0 or 1 by the time it gets here, as PlayerFromJson limits it, so comparing
        // with 1 covers both cases.
        if ((player.counts.deaths == 1) != died) {
            error = "'deaths' of " + who + " does not follow from 'death'";
            return false;
        }
        if (player.counts.deathsByOwnBomb > player.counts.deaths) {
            error = "'deathsByOwnBomb' of " + who + " exceeds its 'deaths'";
            return false;
        }
    }
    return true;
}

}  // namespace

// The entrants in seat order. RoundFromJson compares the list in the file with this one.
std::vector<int> RoundRecord::Seating() const {
    std::vector<int> seating;
    for (const PlayerRound& player : players) {
        seating.push_back(player.entrant);
    }
    return seating;
}

// The stored places in seat order, not computed from the ends; RoundFromJson checks them against
// the ends separately.
std::vector<int> RoundRecord::Placings() const {
    std::vector<int> placings;
    for (const PlayerRound& player : players) {
        placings.push_back(player.place);
    }
    return placings;
}

// The key names must match those RoundFromJson reads. Response times are rounded on the way out,
// so a record read back may differ from the one written by up to half a microsecond a sample.
nlohmann::ordered_json RoundToJson(const RoundRecord& round) {
    nlohmann::ordered_json players = nlohmann::ordered_json::array();
    for (const PlayerRound& player : round.players) {
        nlohmann::ordered_json response = nlohmann::ordered_json::array();
        for (double sample : player.responseMs) {
            response.push_back(RoundedMs(sample));
        }
        nlohmann::ordered_json object;
        object["entrant"] = player.entrant;
        object["joined"] = player.joined;
        object["death"] = player.end ? nlohmann::ordered_json(*player.end) : nlohmann::ordered_json(nullptr);
        object["place"] = player.place;
        object["won"] = player.won;
        object["drew"] = player.drew;
        // Puts the counts directly among the player's own keys, where PlayerFromJson looks for
        // them. A count under a name already set above would overwrite it.
        object.update(CountsToJson(player.counts));
        object["responseMs"] = std::move(response);
        players.push_back(std::move(object));
    }
    nlohmann::ordered_json line;
    line["encounter"] = round.encounter;
    line["round"] = round.round;
    line["mapSeed"] = round.mapSeed;
    line["ticks"] = round.ticks;
    // `seating` and `placings` repeat what `players` holds; a reader of the file gets them without
    // walking the players, and RoundFromJson uses them as a check.
    line["seating"] = round.Seating();
    line["placings"] = round.Placings();
    line["players"] = std::move(players);
    return line;
}

// Returns a record only when all its parts agree. The order matters: ticks are read before the
// players, whose deaths are checked against them, and the outcomes come last because they need all
// the seats.
std::optional<RoundRecord> RoundFromJson(const nlohmann::json& line, int entrants, int seats, std::string& error) {
    if (!line.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    RoundRecord round;
    // An encounter has as many rounds as seats, so with four seats `round` runs from 0 to 3.
    if (!ReadInt(line, "encounter", 0, kMaxCount, round.encounter, error) ||
        !ReadInt(line, "round", 0, seats - 1, round.round, error) ||
        !ReadInt(line, "ticks", 0, kMaxCount, round.ticks, error)) {
        return std::nullopt;
    }
    const auto seed = line.find("mapSeed");
    // The parser stores whole numbers without a minus sign as unsigned, so this takes the full
    // 64-bit range and refuses negative numbers and fractions. ReadInt would not do, since it
    // returns an int.
    if (seed == line.end() || !seed->is_number_unsigned()) {
        error = "'mapSeed' is missing or not a seed";
        return std::nullopt;
    }
    round.mapSeed = seed->get<std::uint64_t>();
    const auto players = line.find("players");
    if (players == line.end() || !players->is_array() || static_cast<int>(players->size()) != seats) {
        error = players != line.end() && players->is_array()
                    ? "'players' lists " + std::to_string(players->size()) + " seats, this tournament has " +
                          std::to_string(seats)
                    : "'players' is missing or not a list";
        return std::nullopt;
    }
    std::set<int> seen;
    std::vector<RoundEnd> ends;
    for (const nlohmann::json& object : *players) {
        std::optional<PlayerRound> player = PlayerFromJson(object, entrants, round.ticks, error);
        if (!player) {
            return std::nullopt;
        }
        // insert reports false in `second` when the entrant is already in the set.
        if (!seen.insert(player->entrant).second) {
            error = "an entrant sits twice in one round";
            return std::nullopt;
        }
        // Collected in seat order, as the places computed from them are compared seat by seat.
        ends.push_back(player->end);
        round.players.push_back(std::move(*player));
    }
    if (Arena::Placings(ends) != round.Placings()) {
        error = "the places do not follow from the deaths";
        return std::nullopt;
    }
    // The key is looked up first because operator[] on a const object must not be given a missing
    // key. Numbers compare by value, so the parser's unsigned ones match the signed ones built
    // from the record.
    if (line.find("seating") == line.end() || line["seating"] != nlohmann::json(round.Seating())) {
        error = "'seating' is not the players' entrants";
        return std::nullopt;
    }
    if (line.find("placings") == line.end() || line["placings"] != nlohmann::json(round.Placings())) {
        error = "'placings' is not the players' places";
        return std::nullopt;
    }
    if (!CheckOutcomes(round, error)) {
        return std::nullopt;
    }
    return round;
}

namespace {

/// Reads the lines of `input` as ForEachRoundLine describes.
RoundsReadEnd VisitRoundLines(std::istream& input, int entrants, int seats, const RoundLineVisitor& visitor) {
    RoundsReadEnd end;
    std::string line;
    for (int lineNumber = 1; std::getline(input, line); ++lineNumber) {
        // Reaching the end here means text without a line feed. It is reported as torn and not
        // parsed, even if it happens to be complete JSON, in keeping with RoundsFile::Open, which
        // cuts such a line off. A file ending in a line feed makes getline fail instead and ends
        // the loop.
        if (input.eof()) {
            // getline stops at the end without a line feed only on a line the
            // writer did not finish: each line goes out whole with its feed.
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                end.tornLine = lineNumber;
            }
            break;
        }
        // Blank lines are skipped but still counted, so line numbers match the file.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        std::string error;
        std::optional<RoundRecord> round;
        // With exceptions turned off, bad JSON yields a discarded value, so one damaged line does
        // not stop the reading of those after it.
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_discarded()) {
            error = "not JSON";
        } else {
            round = RoundFromJson(parsed, entrants, seats, error);
        }
        if (round) {
            // Both callbacks are optional; without one, lines of that kind are passed over
            // silently.
            if (visitor.round) {
                visitor.round(*round, lineNumber);
            }
        } else if (visitor.damaged) {
            visitor.damaged({lineNumber, error});
        }
    }
    return end;
}

// The callbacks hold a reference to `contents`, so the visitor must not outlive it.
RoundLineVisitor Gatherer(RoundsFileContents& contents) {
    return {[&contents](const RoundRecord& round, int) { contents.rounds.push_back(round); },
            [&contents](const DamagedLine& damaged) { contents.damaged.push_back(damaged); }};
}

// dump() without an indent puts no line breaks in its output, so the feed added here is the one
// that ends the record.
std::string Line(const RoundRecord& round) {
    return RoundToJson(round).dump() + '\n';
}

}  // namespace

RoundsReadEnd ForEachRoundLine(const FolderHandle& folder, const std::string& name, int entrants, int seats,
                               const RoundLineVisitor& visitor) {
    RoundsReadEnd end;
    // A file that does not exist reads as one without rounds, not as an error.
    if (!folder.Holds(name)) {
        return end;
    }
    FileDescriptor descriptor = folder.OpenForReading(name, end.error);
    if (!descriptor) {
        return end;
    }
    InputFile input(std::move(descriptor));
    end = VisitRoundLines(input, entrants, seats, visitor);
    // A failed read ends the line loop just as the end of the file does, so the stream is asked
    // afterwards. By then the visitor has already received the lines before the failure.
    if (input.ErrorNumber() != 0) {
        end.error = "cannot read " + (folder.Path() / name).string() + ": " + std::strerror(input.ErrorNumber());
    }
    return end;
}

RoundsFileContents ReadRoundsText(const std::string& text, int entrants, int seats) {
    RoundsFileContents contents;
    std::istringstream input(text);
    contents.tornLastLine = VisitRoundLines(input, entrants, seats, Gatherer(contents)).tornLine > 0;
    return contents;
}

RoundsFileContents ReadRoundsFile(const FolderHandle& folder, const std::string& name, int entrants, int seats) {
    RoundsFileContents contents;
    const RoundsReadEnd end = ForEachRoundLine(folder, name, entrants, seats, Gatherer(contents));
    if (!end.error.empty()) {
        // Rounds gathered before the failure are dropped, so that a partial list is not taken for
        // the whole file.
        return {{}, {}, false, end.error};
    }
    contents.tornLastLine = end.tornLine > 0;
    return contents;
}

// Opens the file for appending and makes sure it ends with a whole line, so that the next record
// does not continue an unfinished one. Starting with a close and a cleared error lets the same
// object be used again after a failure.
bool RoundsFile::Open(const FolderHandle& folder, const std::string& name) {
    m_descriptor.Close();
    m_error.clear();
    m_cutOnOpen = 0;
    m_path = folder.Path() / name;
    m_descriptor = folder.OpenForWriting(name, FolderHandle::WriteMode::APPEND, m_error);
    if (!m_descriptor) {
        return false;
    }
    struct stat status {};
    if (fstat(m_descriptor.Get(), &status) != 0) {
        return Fail(std::strerror(errno));
    }
    if (status.st_size == 0) {
        // The file may be new: its name must reach the disk as its lines will.
        std::string syncError;
        return folder.Sync(syncError) || Fail(syncError);
    }
    // Back from the end to the last line feed; what follows it is the
    // unfinished line. The descriptor appends only, so a second one reads.
    const FileDescriptor reader = folder.OpenForReading(name, m_error);
    if (!reader) {
        // Closed by hand and not through Fail, which would replace the reason OpenForReading left
        // in m_error.
        m_descriptor.Close();
        return false;
    }
    constexpr off_t kChunk = 64 * 1024;
    std::vector<char> chunk(static_cast<std::size_t>(kChunk));
    off_t whole = 0;
    // `whole` is the length up to and including the last line feed, so a feed found makes it at
    // least 1 and 0 means none yet. In a file of 150000 bytes the first read starts at 84464; with
    // the last feed at offset 149899, `whole` becomes 149900 and 100 bytes are cut. Without any
    // feed the file is cut to nothing.
    for (off_t end = status.st_size; end > 0 && whole == 0;) {
        const off_t start = std::max<off_t>(0, end - kChunk);
        const ssize_t got = pread(reader.Get(), chunk.data(), static_cast<std::size_t>(end - start), start);
        if (got < 0 && errno == EINTR) {
            // `end` has not moved yet, so the same stretch is read again.
            continue;
        }
        if (got != end - start) {
            return Fail(got < 0 ? std::strerror(errno) : "the file shrank while it was read");
        }
        for (off_t at = end; at > start; --at) {
            if (chunk[static_cast<std::size_t>(at - 1 - start)] == '\n') {
                whole = at;
                break;
            }
        }
        end = start;
    }
    if (whole < status.st_size) {
        // The descriptor appends, so the next write lands at the new end without a seek.
        if (ftruncate(m_descriptor.Get(), whole) != 0) {
            return Fail(std::strerror(errno));
        }
        m_cutOnOpen = static_cast<std::uint64_t>(status.st_size - whole);
    }
    return true;
}

// Replaces the file with the rounds `source` passes to its sink, then opens it for appending.
// Rounds are written as they come, so they need not all be in memory. The sink refers to the
// output stream and must not be kept after `source` returns. When writing fails the file stays
// closed, and m_error must then hold a reason, since Append and Sync assert one.
bool RoundsFile::Rewrite(const FolderHandle& folder, const std::string& name, const RoundSource& source) {
    m_descriptor.Close();
    m_error.clear();
    const bool written = folder.WriteWhole(
        name,
        [&source](std::ostream& output, std::string& error) {
            return source([&output](const RoundRecord& round) { output << Line(round); }, error);
        },
        m_error);
    return written && Open(folder, name);
}

bool RoundsFile::Rewrite(const FolderHandle& folder, const std::string& name, const std::vector<RoundRecord>& rounds) {
    return Rewrite(folder, name, [&rounds](const RoundSink& keep, std::string&) {
        for (const RoundRecord& round : rounds) {
            keep(round);
        }
        return true;
    });
}

// Adds the rounds as a group: after a failed write the file is cut back to its earlier length, so
// none of them remain unless that cut fails as well. An empty list writes nothing and succeeds.
// Success means the system took the data; Sync is what brings it to the disk.
bool RoundsFile::Append(const std::vector<RoundRecord>& rounds) {
    MARTEN_ASSERT(m_descriptor || !m_error.empty());
    if (!m_error.empty()) {
        return false;
    }
    std::string text;
    for (const RoundRecord& round : rounds) {
        text += Line(round);
    }
    struct stat status {};
    // The size before the write is the point to return to, which assumes that nothing else appends
    // to the file meanwhile.
    if (fstat(m_descriptor.Get(), &status) != 0) {
        return Fail(std::strerror(errno));
    }
    for (std::size_t done = 0; done < text.size();) {
        // write may take just part of the text, so `done` marks where the next call goes on.
        const ssize_t written = ::write(m_descriptor.Get(), text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that makes no progress would loop forever; it counts as a failure.
            std::string cause = written < 0 ? std::strerror(errno) : std::strerror(EIO);
            // The cause was copied before this call, which may change errno.
            if (ftruncate(m_descriptor.Get(), status.st_size) != 0) {
                cause += "; cutting it back to its last whole line failed too: " + std::string(std::strerror(errno));
            }
            return Fail(cause);
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A failure here is final for this descriptor: a second sync could succeed although the data of
// the first one were lost.
bool RoundsFile::Sync() {
    MARTEN_ASSERT(m_descriptor || !m_error.empty());
    if (!m_error.empty()) {
        return false;
    }
    return m_descriptor.SyncData() || Fail(std::strerror(errno));
}

// Returns false so that callers can fail in one statement. `cause` is a string of its own, so
// closing the descriptor cannot change the message through errno.
bool RoundsFile::Fail(const std::string& cause) {
    m_error = "cannot write " + m_path.string() + ": " + cause;
    m_descriptor.Close();
    return false;
}

}  // namespace Arena
