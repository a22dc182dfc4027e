#include "GameManager.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>

namespace {
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr const char* kService = "54321";
constexpr const char kNameLine[] = "NAME Tulip\n";
}  // namespace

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
    GetNetworkManager().Send(kNameLine, sizeof(kNameLine) - 1);
    return true;
}

void GameManager::OnReceive(char* /*data*/, int /*length*/) {}

bool GameManager::OnRoundEnd() {
    ResetRound();
    return true;
}

void GameManager::ResetRound() {}
