/*
 * Turns the build target's KELPA_DELETES_TAKE_STORE_LOCK into one constant the shared objects
 * read, and refuses to build without it.
 */
#include "deliverable_settings.h"

#ifndef KELPA_DELETES_TAKE_STORE_LOCK
#error "the deliverable's build target sets KELPA_DELETES_TAKE_STORE_LOCK"
#endif

namespace kelpa::settings {

// Any nonzero value gives locked deletes; 0 leaves them unlocked.
const bool kDeletesTakeStoreLock = KELPA_DELETES_TAKE_STORE_LOCK != 0;

}  // namespace kelpa::settings
