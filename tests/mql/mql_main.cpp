// The runs of the translated MQL programs: the libraries come from KELPA_DELIVERABLE_DIR (the
// environment's, else the build's own), as a terminal loads them from its MQLn\Libraries folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mql_runtime.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* from_environment = std::getenv("KELPA_DELIVERABLE_DIR");
    mql::SetLibraryFolder(from_environment != nullptr ? from_environment : KELPA_DELIVERABLE_DIR);
    return RUN_ALL_TESTS();
}
