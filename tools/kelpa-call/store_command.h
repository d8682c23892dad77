// kelpa-call's store commands: the variable store seen and moved as a whole, through the registry
// itself (the libraries' exports hold no types and no tree).
//
//   kelpa-call store list [key]                   the tree under a key: names, types, values
//   kelpa-call store export <file> [key]          the key's tree as a registry editor file
//   kelpa-call store import <file> [--dry-run]    such a file back, only below the store's root
//   kelpa-call store remove <key>|--all [--yes]   a key's tree, or the whole store, after asking
//
// Keys are named below the store's root key as the libraries name them ("prod\sub"); the root
// itself is "" or left out.
#pragma once

#include <string>
#include <vector>

namespace kelpa::call {

// Runs the store command of `words` (the words after "store"); the exit code: 0 done, 1 failed
// or declined (one line on stderr says why), 2 a command line that does not fit.
int RunStoreCommand(const std::vector<std::string>& words);

}  // namespace kelpa::call
