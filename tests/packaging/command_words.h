// The commands of the built tallyleaf and the long options of each, as its
// --help lists them, so the manual and the completion are checked against
// what the command really takes.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/installed_tree.h"

namespace tallyleaf::testing {

struct CommandWords {
    std::vector<std::string> commands;
    std::map<std::string, std::vector<std::string>> options;  // by command, "--name"
};

namespace detail {

// The lines of one section ("Options:", "Subcommands:") of CLI11's help.
inline std::vector<std::string> HelpSection(const std::string& help, const std::string& title) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == title) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside && line.size() > 2 && line.starts_with("  ") && line[2] != ' ') {
            lines.push_back(line.substr(2, line.find(' ', 2) - 2));  // the entry's first word
        }
    }
    return lines;
}

}  // namespace detail

inline CommandWords ReadCommandWords(const TempFolder& scratch) {
    const std::string tallyleaf = BinaryFolder() + "/tallyleaf";
    CommandWords words;
    words.commands = detail::HelpSection(RunTool({tallyleaf, "--help"}, scratch).out, "Subcommands:");
    for (const auto& command : words.commands) {
        for (const auto& entry :
             detail::HelpSection(RunTool({tallyleaf, command, "--help"}, scratch).out, "Options:")) {
            std::istringstream names(entry);  // "-h,--help" or "--tenant"
            for (std::string name; std::getline(names, name, ',');)
                if (name.starts_with("--")) words.options[command].push_back(name);
        }
    }
    return words;
}

}  // namespace tallyleaf::testing
