/*
 * Parses `arena merge` with a parser that knows this one subcommand, and moves the raw words into
 * MergeOptions once parsing has succeeded. Only then is run set; the earlier returns carry a
 * message and an exit code instead.
 */
#include "Commands/Merge/MergeOptions.h"

#include <memory>

#include <CLI/CLI.hpp>

namespace Arena {

bool IsMergeCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == kMergeCommandName.name;
}

MergeOptionsResult ParseMergeOptions(const std::vector<std::string>& arguments) {
    const std::unique_ptr<CLI::App> app = MakeCommandLine({kMergeCommandName});
    CLI::App* merge = app->get_subcommand(kMergeCommandName.name);
    std::string out;
    std::vector<std::string> shards;
    MergeOptionsResult result;
    merge->add_option("--out", out, "where the merged tournament goes")->type_name("DIR")->required();
    merge->add_flag("--update", result.options.update,
                    "--out holds an earlier merge of these shards: keep its rounds and add the shards' to them");
    merge->add_option("SHARD_DIR", shards, "the shards' --out folders, one or more")->type_name("")->required();
    if (!ParseCommandLine(*app, *merge, "arena merge", arguments, result.message, result.exitCode)) {
        return result;
    }
    // An empty word, as in `--out ""`, satisfies required(), so it has to be refused here before
    // it becomes a path.
    if (out.empty()) {
        result.exitCode = 2;
        result.message = "arena merge: --out: a folder is needed";
        return result;
    }
    result.options.out = out;
    result.options.shards.assign(shards.begin(), shards.end());
    result.run = true;
    return result;
}

}  // namespace Arena
