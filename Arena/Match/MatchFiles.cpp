/*
 * Writes a match's replay, results and page to its folder, and later checks that the three still
 * agree. Writing goes from the replay to the page built from it, collecting one error text per
 * file, so a failure in one does not stop the others. Checking stops at the first fault:
 * CheckReplay must accept the replay before its last line is trusted as the reference for the
 * results file, and the page is looked at last.
 */
#include "Match/MatchFiles.h"

#include <nlohmann/json.hpp>

#include "Files/FileStream.h"
#include "Record/ReplayCheck.h"
#include "Record/ReplayPage.h"
#include "Record/ReplayPageTemplate.h"

namespace Arena {

namespace {

/// The file's text, or false with "PATH is missing" or the reading error.
bool ReadKept(const FolderHandle& folder, const char* name, std::string& text, std::string& reason) {
    if (!folder.Holds(name)) {
        reason = (folder.Path() / name).string() + " is missing";
        return false;
    }
    return folder.ReadWhole(name, text, reason);
}

/// The results on the replay's last line, which CheckReplay found to be an end line.
bool ReplayEndResults(const FolderHandle& folder, nlohmann::json& results, std::string& reason) {
    FileDescriptor descriptor = folder.OpenForReading(kReplayFile, reason);
    if (!descriptor) {
        return false;
    }
    InputFile input(std::move(descriptor));
    std::string last;
    // Blank lines are passed over, so trailing newlines after the end line do not hide it.
    for (std::string line; std::getline(input, line);) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            last = std::move(line);
        }
    }
    const nlohmann::json end = nlohmann::json::parse(last, nullptr, false);
    // The replay is opened anew after CheckReplay, so its content may differ by now. A read error
    // also ends the loop above, and an empty or broken last line parses to a discarded value,
    // which is no object.
    if (input.ErrorNumber() != 0 || !end.is_object() || !end.contains("results")) {
        reason = (folder.Path() / kReplayFile).string() + " changed while it was checked";
        return false;
    }
    results = end["results"];
    return true;
}

bool CheckReplayPage(const FolderHandle& folder, std::string& reason) {
    std::string page;
    if (!ReadKept(folder, kReplayPageFile, page, reason)) {
        return false;
    }
    const std::string_view pageTemplate = ReplayPageTemplate();
    const std::size_t marker = pageTemplate.find(kReplayPageDataMarker);
    const std::string_view before = pageTemplate.substr(0, marker);
    const std::string_view after = pageTemplate.substr(marker + kReplayPageDataMarker.size());
    // The size test keeps the two parts from overlapping: with 10 characters before the marker and
    // 8 after, a 15-character page could pass both other tests. The data between them is not
    // compared.
    if (page.size() < before.size() + after.size() || !std::string_view(page).starts_with(before) ||
        !std::string_view(page).ends_with(after)) {
        reason = (folder.Path() / kReplayPageFile).string() + " is not a replay page the arena wrote whole";
        return false;
    }
    return true;
}

}  // namespace

MatchFilesErrors WriteMatchFiles(const FolderHandle& folder, const Results* results) {
    MatchFilesErrors errors;
    // The replay first: the page is made from it, and the folder syncs that
    // each whole file ends with cover the replay's name too.
    folder.SyncFile(kReplayFile, errors.replay);
    // With null results, a results file already in the folder stays untouched and its error text
    // stays empty.
    if (results != nullptr) {
        folder.WriteWhole(kResultsFile, results->ToJson().dump(2) + "\n", errors.results);
    }
    WriteReplayPage(folder, kReplayFile, kReplayPageFile, errors.page);
    return errors;
}

bool CheckMatchFiles(const FolderHandle& folder, std::string& reason) {
    const std::string replayPath = (folder.Path() / kReplayFile).string();
    if (!folder.Holds(kReplayFile)) {
        reason = replayPath + " is missing";
        return false;
    }
    {
        FileDescriptor descriptor = folder.OpenForReading(kReplayFile, reason);
        if (!descriptor) {
            return false;
        }
        InputFile input(std::move(descriptor));
        const ReplayCheckResult check = CheckReplay(input);
        if (check.status != ReplayCheckResult::Status::MATCHES) {
            reason = replayPath + ": " + check.message;
            return false;
        }
    }
    nlohmann::json ended;
    std::string text;
    if (!ReplayEndResults(folder, ended, reason) || !ReadKept(folder, kResultsFile, text, reason)) {
        return false;
    }
    const nlohmann::json results = nlohmann::json::parse(text, nullptr, false);
    // Parsed values are compared, so indentation and the final newline make no difference.
    if (results.is_discarded() || results != ended) {
        reason = (folder.Path() / kResultsFile).string() +
                 (results.is_discarded() ? " is not JSON" : " does not hold the results the replay ends with");
        return false;
    }
    return CheckReplayPage(folder, reason);
}

}  // namespace Arena
