#pragma once

namespace kavrel::test {

/// The first argument that makes the test program act as one start of the application:
///     <program> --single-instance-peer <runtime folder> [<address>]
/// It claims the single instance; as the running one it prints "primary", then "raise" and
/// "url <address>" for what other starts hand it, until it is stopped. A start that handed its
/// address over ends with 0, one that found the running instance unreachable with 3.
inline constexpr const char* singleInstancePeerFlag = "--single-instance-peer";

int runSingleInstancePeer(int argc, char** argv);

}  // namespace kavrel::test
