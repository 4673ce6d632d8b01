/*
 * Cuts a guide's text into its command samples, each a list of steps with the output shown under
 * them. samples_in walks the lines once, gathers an indented block, drops it when it holds no
 * prompt, and hands each prompt line to step_for, which takes the trailing marks off the command.
 * Block lines stay one to one with guide lines, and the reported line numbers rest on that.
 */
#include "guide_notation.h"

#include <algorithm>
#include <utility>

#include "process.h"

namespace support {

static constexpr std::string_view PROMPT = "$ ";
static constexpr std::string_view INDENT = "    ";
static constexpr std::string_view ORDER_VARIES = "# order varies";
static constexpr std::string_view TIMING_VARIES = "# timing varies";

static std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

static Step step_for(int line, std::string_view command_line)
{
    Step step{line, {}, {}};
    // The marker goes first, because "&" may stand before it: "serve & # order varies" becomes
    // "serve &" with Order::ANY, and then "serve" in the background.
    for (auto [marker, order] :
         {std::pair{ORDER_VARIES, Order::ANY}, {TIMING_VARIES, Order::TIMING}}) {
        if (command_line.ends_with(marker)) {
            step.order = order;
            command_line = trim_end(command_line.substr(0, command_line.size() - marker.size()));
        }
    }
    if (command_line.ends_with("&") && !command_line.ends_with("&&")) {
        step.background = true;
        command_line = trim_end(command_line.substr(0, command_line.size() - 1));
    }
    step.command = command_line;
    return step;
}

std::vector<Sample> samples_in(std::string_view guide)
{
    Lines lines = split_lines(guide);
    std::vector<Sample> samples;
    std::size_t i = 0;
    while (i < lines.size()) {
        bool opens = lines[i].starts_with(INDENT) && (i == 0 || trim_end(lines[i - 1]).empty());
        if (!opens) {
            ++i;
            continue;
        }
        std::size_t first = i;
        Lines block;
        // The opening line is indented, so this loop takes at least one line, and the outer loop
        // moves on even when the block is dropped.
        while (i < lines.size() && (lines[i].starts_with(INDENT) || trim_end(lines[i]).empty())) {
            block.push_back(lines[i].starts_with(INDENT) ? lines[i].substr(INDENT.size()) : "");
            ++i;
        }
        while (!block.empty() && trim_end(block.back()).empty()) {
            block.pop_back();
        }
        bool has_prompt = std::any_of(block.begin(), block.end(), [](const std::string &line) {
            return line.starts_with(PROMPT);
        });
        if (!has_prompt) {
            continue;
        }
        Sample sample{static_cast<int>(first) + 1, {}};
        for (std::size_t k = 0; k < block.size(); ++k) {
            // With `first` at 9 and `k` at 2, the line is 12.
            int guide_line = static_cast<int>(first + k) + 1;
            if (block[k].starts_with(PROMPT)) {
                sample.steps.push_back(
                    step_for(guide_line, std::string_view(block[k]).substr(PROMPT.size())));
            } else if (sample.steps.empty()) {
                if (sample.stray_line == 0) {
                    sample.stray_line = guide_line;
                }
            } else {
                sample.steps.back().shown.push_back(block[k]);
            }
        }
        samples.push_back(sample);
    }
    return samples;
}

} // namespace support
