// The two fixed hosts of the document downloads, build settings of the deliverables that carry
// them (the CMake cache variables KELPA_GRID_SETTINGS_HOST and KELPA_MEMBER_AREA_HOST): a host
// name, optionally after "https://" or "http://" and before ":port".
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpa::downloads {

// The scheme a host setting may begin with, in either case: "https://" or "http://".
constexpr std::size_t SchemeLength(std::string_view host) {
    constexpr std::string_view kSchemes[] = {"https://", "http://"};
    for (std::string_view scheme : kSchemes) {
        if (host.size() < scheme.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t at = 0; at < scheme.size(); ++at) {
            const char c = host[at];
            same = same && (c == scheme[at] || c + ('a' - 'A') == scheme[at]);
        }
        if (same) {
            return scheme.size();
        }
    }
    return 0;
}

// The host part of a host setting: what follows its scheme, the Host line's text.
constexpr std::string_view HostPart(std::string_view host) { return host.substr(SchemeLength(host)); }

// The web request splits its address at the first "/" after the scheme: a host part can hold none.
constexpr bool IsHostName(std::string_view host) {
    const std::string_view part = HostPart(host);
    return !part.empty() && part.find('/') == std::string_view::npos;
}

static_assert(IsHostName("grid.example.com") && IsHostName("https://grid.example.com") &&
              IsHostName("HTTP://grid.example.com:8080") && !IsHostName("https://") && !IsHostName("a/b"));

}  // namespace kelpa::downloads
