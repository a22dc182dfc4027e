/*
 * Hands the command line to RunCommandLine and returns its exit status.
 */
#include "Commands/CommandTable.h"

int main(int argc, char** argv) {
    return Arena::RunCommandLine(argc, argv);
}
