#pragma once

#include <string>
#include <string_view>

#include <Marten/Vector2.h>

/// Every line the bot sends to the server, each ending in a newline.

/// "NAME Tulip\n", sent once after connecting.
std::string_view NameCommand();
/// "BOMB\n".
std::string_view BombCommand();
/// The move from one tile onto a side-by-side one: "LEFT\n", "RIGHT\n",
/// "DOWN\n" (y grows downwards) or "UP\n"; columns are compared first, and
/// "UP\n" is also the answer when from equals to.
std::string_view MoveCommand(const Vector2<int>& from, const Vector2<int>& to);
/// "SAY " + text + "\n"; text is sent as it is.
std::string SayCommand(std::string_view text);
