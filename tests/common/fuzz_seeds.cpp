/*
 * Checks and rewrites a fuzz target's seed folder against a map from file name to bytes.
 * ExpectSeedFolder loads every file in the folder in binary, then checks in two passes: each
 * expected name must have a file with equal bytes, and each file must have an expected name.
 * WriteSeedFolder empties the folder and writes one file per entry.
 */
#include "fuzz_seeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelpa::test {

void ExpectSeedFolder(const char* folder, const FuzzSeeds& expected, const char* how_to_write) {
    FuzzSeeds found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        // Keyed by the bare file name, so it matches the map's names and not the full path.
        found.emplace(entry.path().filename().string(),
                      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    for (const auto& [name, seed] : expected) {
        const auto file = found.find(name);
        if (file == found.end()) {
            ADD_FAILURE() << "no seed for the row " << name << "; " << how_to_write;
        } else {
            EXPECT_TRUE(file->second == seed) << "the seed " << name << " is not its row's; " << how_to_write;
        }
    }
    // The second pass catches seeds left over from removed rows, which the first pass cannot see.
    for (const auto& [name, seed] : found) {
        EXPECT_TRUE(expected.contains(name)) << "the seed " << name << " has no row; " << how_to_write;
    }
}

void WriteSeedFolder(const char* folder, const FuzzSeeds& seeds) {
    std::filesystem::create_directories(folder);
    // Old files are deleted first, so a seed whose row was removed does not stay behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove(entry.path());
    }
    for (const auto& [name, seed] : seeds) {
        std::ofstream file(std::filesystem::path(folder) / name, std::ios::binary);
        file << seed;
        // ASSERT_TRUE returns from this function on a failed write, so the seeds after it are not
        // written.
        ASSERT_TRUE(file.good()) << name;
    }
}

}  // namespace kelpa::test
