/*
 * Builds the outgoing lines; fixed ones are views of string literals, valid for the whole run.
 */
#include "Protocol/Commands.h"

std::string_view NameCommand() {
    return "NAME Tulip\n";
}

std::string_view BombCommand() {
    return "BOMB\n";
}

// From (3,2) to (3,1) the columns match and y shrinks, giving "UP\n".
std::string_view MoveCommand(const Vector2<int>& from, const Vector2<int>& to) {
    if (from.x > to.x) {
        return "LEFT\n";
    }
    if (from.x < to.x) {
        return "RIGHT\n";
    }
    if (from.y < to.y) {
        return "DOWN\n";
    }
    return "UP\n";
}

std::string SayCommand(std::string_view text) {
    std::string line("SAY ");
    line += text;
    line += '\n';
    return line;
}
