#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel {

/// Address texts, parsed and escaped with libcurl's URL functions.
namespace WebURL {

/// True for an absolute `https` address, or an `http` one whose host is this computer
/// ("localhost", 127.0.0.0/8, ::1). Everything else is refused before anything is sent.
bool isPermitted(std::string_view url);

/// For an address that came in an answer of the backend at `backendURL` (an upload address, a
/// sign-in address): `https`, and plain `http` on this computer only when the backend is itself
/// on this computer (a local test backend), so no answer can send the app or the browser to a
/// port of the user's own machine.
bool isPermittedFrom(std::string_view url, std::string_view backendURL);

/// Every byte but letters, digits and "-._~" percent-encoded.
std::string percentEncoded(std::string_view text);

/// `base` with `relative` appended as further path segments: one "/" between them, none
/// doubled; the "/" inside `relative` stay separators and each segment is percent-encoded.
/// Absent when `base` is not an absolute address, or when a segment of `relative` is empty,
/// "." or ".." (leading "/" of `relative` aside).
std::optional<std::string> appendingPath(std::string_view base, std::string_view relative);

/// `url` with its query replaced by `items` in the order given, each name and value
/// percent-encoded; no items leaves no query at all. Absent when `url` is not an absolute address.
std::optional<std::string> withQuery(std::string_view url,
                                     const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace WebURL
}  // namespace kavrel
