// An export the table might be given, of one parameter, called through the load test's arguments
// as LibraryLoad calls every row of the table. tests/acceptance/load_roles_check.py compiles it
// with the parameter's declared type (KELPA_FIXTURE_PARAMETER) and role (KELPA_FIXTURE_ROLE: a role
// of the contract, or kNewRole), and expects the build to stop exactly where the load has no
// argument for the role.
#include "library_load.h"

#if !defined(KELPA_FIXTURE_PARAMETER) || !defined(KELPA_FIXTURE_ROLE)
#error "compiled by load_roles_check.py, which names the parameter's type and its role"
#endif

namespace kelpa::test {
namespace {

// A role added to the contract's Role beside the others, which LoadArguments::For has no branch for.
inline constexpr contract::RoleRun kNewRole{static_cast<contract::Role>('?')};

constexpr contract::RoleRun FixtureRole() {
    using namespace contract;  // the role is named as the table's rows name theirs
    return KELPA_FIXTURE_ROLE;
}

struct FixtureRoles {
    static constexpr contract::Roles value{FixtureRole()};
};

using FixtureExport = int(WINAPI*)(KELPA_FIXTURE_PARAMETER) noexcept;

}  // namespace

double CallFixture(void* address) { return load_detail::CallAs<FixtureRoles>(address, FixtureExport{}); }

}  // namespace kelpa::test
