#include "Match/MatchFiles.h"

#include "Record/ReplayPage.h"

namespace Arena {

MatchFilesErrors WriteMatchFiles(const FolderHandle& folder, const Results* results) {
    MatchFilesErrors errors;
    if (results != nullptr) {
        folder.WriteWhole(kResultsFile, results->ToJson().dump(2) + "\n", errors.results);
    }
    WriteReplayPage(folder, kReplayFile, kReplayPageFile, errors.page);
    return errors;
}

}  // namespace Arena
