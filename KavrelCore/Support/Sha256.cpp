/*
 * Feeds the input through a GLib checksum object, owned by a smart pointer, and copies out the raw
 * digest.
 */
#include "KavrelCore/Support/Sha256.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace kavrel {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                          &g_checksum_free);
    // g_checksum_update takes a signed length: long inputs go in pieces.
    constexpr std::size_t pieceLimit = 1 << 30;
    // A 2.5 GiB input takes pieces of 1, 1 and 0.5 GiB; an empty one skips the loop and gets the
    // digest of no bytes.
    for (std::size_t offset = 0; offset < bytes.size(); offset += pieceLimit) {
        const std::size_t length = std::min(pieceLimit, bytes.size() - offset);
        g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data() + offset),
                          static_cast<gssize>(length));
    }
    std::array<std::uint8_t, 32> digest{};
    // On entry the room in the buffer, on return the bytes written.
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    return digest;
}

}  // namespace kavrel
