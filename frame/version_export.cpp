// KelpaVersion: what a program compares with the version its headers came with, so that a DLL
// left behind by an upgrade is named in the journal rather than found by a failing call.
#include <cstddef>
#include <span>

#include "exports.h"
#include "library_version.h"
#include "version_text.h"

namespace {

constexpr int kVersionNumber = kelpa::frame::VersionNumber(
    kelpa::frame::build::kMajor, kelpa::frame::build::kMinor, kelpa::frame::build::kPatch);
static_assert(kVersionNumber > 0, "VERSION's parts each fit three digits (below 1000), and it is not 0.0.0");
static_assert(kelpa::frame::EditionWord(kelpa::frame::build::kEditionDescription).size() <=
                  kelpa::contract::kEditionWordLimit,
              "the edition's word fits the version text's room");

}  // namespace

KELPA_EXPORT int WINAPI KelpaVersion(char* text, int text_bytes) noexcept {
    if (text != nullptr && text_bytes > 0) {
        kelpa::frame::WriteVersionText(kelpa::frame::build::kVersion,
                                       kelpa::frame::EditionWord(kelpa::frame::build::kEditionDescription),
                                       std::span<char>(text, static_cast<std::size_t>(text_bytes)));
    }
    return kVersionNumber;
}
