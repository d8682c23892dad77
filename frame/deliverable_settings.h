// What differs between the six deliverables that share the product's objects. Each setting is
// given by the deliverable's build target (see kelpa_add_deliverable) to deliverable_settings.cpp,
// the one source compiled for every deliverable on its own, and read here.
#pragma once

namespace kelpa::settings {

// Whether PeltoDeleteVar and PeltoDeleteKey hold the store lock. They do in the libraries whose
// callers mix deletes with web requests, and run unlocked in the others, as those have always
// done; callers of the unlocked ones rely on a delete never waiting for a running request.
extern const bool kDeletesTakeStoreLock;

}  // namespace kelpa::settings
