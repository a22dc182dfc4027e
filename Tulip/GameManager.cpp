#include "GameManager.h"

#include "Protocol/Commands.h"
#include "World/EscapeSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <limits>

namespace {
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr const char* kService = "54321";

// A line cut to the parser's limit must still be too long for the buffer,
// so a map with such a row is refused rather than applied cut.
static_assert(ProtocolParser::kMaxLineLength > static_cast<std::size_t>(GameManager::kMapBufferSize));

// Why a received map cannot be applied; null when it can. Sizes are computed
// in 64 bits so no server value overflows them.
const char* FindMapFault(int width, int height, int rowBytes, const GameMap& builtMap, bool built) {
    if (width <= 0 || height <= 0) {
        return "its width or height is not positive";
    }
    const std::int64_t tiles = static_cast<std::int64_t>(width) * height;
    if (tiles > GameManager::kMapBufferSize) {
        return "it is larger than the map buffer";
    }
    if (rowBytes != tiles) {
        return "its rows do not add up to width x height bytes";
    }
    if (built && (width != builtMap.GetWidth() || height != builtMap.GetHeight())) {
        return "its size differs from the round's map";
    }
    return nullptr;
}
}  // namespace

GameManager::GameManager()
    : m_parser(m_playerManager, m_bombManager,
               ProtocolParser::Callbacks{
                   std::bind(&GameManager::OnRoundEnd, this),
                   std::bind(&GameManager::OpenMapBlock, this),
                   std::bind(&GameManager::AppendMapRow, this, std::placeholders::_1),
                   std::bind(&GameManager::CompleteMap, this, std::placeholders::_1, std::placeholders::_2),
               }) {}

GameManager& GameManager::GetInstance() {
    static GameManager instance;
    return instance;
}

bool GameManager::OnInit(int argc, char** argv) {
    std::srand(static_cast<unsigned int>(std::time(nullptr)));
    std::cout << "Tulip is loading some crazy rythms." << std::endl;
    std::cout << "Prepare your dance moves!" << std::endl;
    ResetRound();

    const char* host = argc > 1 ? argv[1] : kDefaultHost;
    const Marten::AsyncRecvCallback callback =
        std::bind(&GameManager::OnReceive, this, std::placeholders::_1, std::placeholders::_2);
    if (!GetNetworkManager().Connect(host, kService, callback)) {
        return false;
    }
    GetNetworkManager().Send(NameCommand().data(), static_cast<int>(NameCommand().size()));
    return true;
}

void GameManager::OnReceive(char* data, int length) {
    if (data == nullptr || length < 0) {
        return;
    }
    data[length] = 0;
    // A zero byte ends the chunk's text.
    m_parser.Parse(std::string_view(data, std::strlen(data)));
}

void GameManager::OpenMapBlock() {
    m_mapLength = 0;
}

// Bytes that do not fit are counted but not stored, so the completed block
// is rejected as too long instead of overrunning the buffer.
void GameManager::AppendMapRow(std::string_view row) {
    const std::int64_t stored = std::min<std::int64_t>(m_mapLength, kMapBufferSize);
    const std::size_t fits = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(row.size()), kMapBufferSize - stored));
    std::memcpy(m_mapBuffer + stored, row.data(), fits);
    m_mapLength = static_cast<int>(
        std::min<std::int64_t>(static_cast<std::int64_t>(m_mapLength) + row.size(), std::numeric_limits<int>::max()));
}

// The round's graph is built from its first complete map that passes the
// checks, never from a partial or stale buffer.
void GameManager::CompleteMap(int width, int height) {
    const int rowBytes = m_mapLength;
    m_mapLength = 0;
    if (const char* fault = FindMapFault(width, height, rowBytes, m_map, m_mapCreated)) {
        std::cout << "Map ignored: " << fault << " (width " << width << ", height " << height << ", " << rowBytes
                  << " bytes of rows)" << std::endl;
        return;
    }
    if (!m_mapCreated) {
        m_map.Create(width, height, m_mapBuffer);
        m_mapCreated = true;
    }
    m_map.Update(m_mapBuffer);
    // The listeners have re-planned inside Update; now the bot decides.
    if (m_thinkGoal) {
        m_thinkGoal->Process();
    }
}

void GameManager::ResetThinkGoal() {
    // The old goal must be gone, its listeners removed, before the new one exists.
    m_thinkGoal.reset();
    m_thinkGoal = std::make_unique<ThinkGoal>(&m_playerManager.GetOwnPosition());
}

bool GameManager::OnRoundEnd() {
    ResetRound();
    return true;
}

void GameManager::ResetRound() {
    m_playerManager.Clear();
    ResetThinkGoal();
    m_mapCreated = false;
    m_mapLength = 0;
    m_parser.AbandonMapBlock();
}

// The world model's entry points that read the live game. They live here so
// that nothing under World/ includes the game manager.

void GameMap::Update(char* data) {
    GameManager& game = GameManager::GetInstance();
    Update(data, game.GetPlayerManager(), game.GetBombManager(), game.GetEventManager());
}

void BombManager::MarkBlastDanger(Grid& grid) const {
    const GameMap& map = GameManager::GetInstance().GetMap();
    MarkBlastDanger(grid, map.GetWidth(), map.GetHeight());
}

std::list<int> FindEscapePath(const Vector2<int>& start, const TileGrid& grid) {
    const GameMap& map = GameManager::GetInstance().GetMap();
    return FindEscapePath(start, grid, map.GetWidth(), map.GetHeight());
}
