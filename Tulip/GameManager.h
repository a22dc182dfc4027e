#pragma once

#include <Marten/MartenRoot.h>

/// The bot's application: connects to the game server, announces the bot and
/// is the one object through which every part of the bot reaches the game.
class GameManager : public Marten::MartenRoot {
public:
    /// The single instance, created on first use.
    static GameManager& GetInstance();

    /// Prints the banner, resets the round, connects to argv[1] (default
    /// "127.0.0.1") on service "54321" and sends the bot's name.
    bool OnInit(int argc, char** argv) override;
    /// Receive callback: parses one chunk of the server's byte stream.
    void OnReceive(char* data, int length);
    /// Called on "ENDOFROUND"; always true.
    bool OnRoundEnd();
    /// Resets what lasts for one game round.
    void ResetRound();

private:
    GameManager() = default;
    ~GameManager() = default;
};
