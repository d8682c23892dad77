// The build these files came with. This copy, in the source tree, names no build: it lets the
// samples compile from the sources. Packaging writes each package's own in its place, with the
// version and the download hosts of the libraries beside it.
#ifndef KELPA_BUILD_MQH
#define KELPA_BUILD_MQH
#define KELPA_BUILD_VERSION "source tree"
// The version as KelpaVersion answers it; 0: none, so KelpaCheckVersion takes any library.
#define KELPA_BUILD_VERSION_NUMBER 0
#define KELPA_BUILD_GRID_SETTINGS_HOST "grid.kelpa.example"
#define KELPA_BUILD_MEMBER_AREA_HOST "members.kelpa.example"
// A placeholder that never resolves: grabWeb of this build reaches no server.
#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER
// A placeholder that never resolves: COURIER1 of this build reaches no server.
#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER
#endif
