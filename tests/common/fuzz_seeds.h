// A fuzz target's seed folder against the table rows it is made from: one file per row, named
// after it, holding the row's input, and nothing else.
#pragma once

#include <map>
#include <string>

namespace kelpa::test {

using FuzzSeeds = std::map<std::string, std::string>;  // the file's name, its bytes

// A test failure for each seed missing, differing or without a row; `how_to_write` says how the
// folder is written anew.
void ExpectSeedFolder(const char* folder, const FuzzSeeds& expected, const char* how_to_write);

// Empties the folder and writes the seeds into it.
void WriteSeedFolder(const char* folder, const FuzzSeeds& seeds);

}  // namespace kelpa::test
