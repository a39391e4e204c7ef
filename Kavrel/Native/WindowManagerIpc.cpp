/*
 * Sends i3-style requests over a fresh Unix socket and collects the replies. For each request,
 * `ask` writes a header without payload, reads the fixed-size reply header, checks it, and then
 * reads as many bytes as it announces. A failure at any step discards the answers gathered so far.
 */
#include "Kavrel/Native/WindowManagerIpc.hpp"

#include "Kavrel/Native/UnixStreamSocket.hpp"

#include <QDeadlineTimer>

#include <cstring>

namespace kavrel {

namespace {

constexpr char magic[] = "i3-ipc";
// Leaves out the literal's terminating zero: the magic is 6 bytes, and the header 6 + 4 + 4 = 14.
constexpr qsizetype magicSize = sizeof(magic) - 1;
constexpr qsizetype headerSize = magicSize + 8;

}  // namespace

WindowManagerIpc::WindowManagerIpc(QString socketPath, int timeoutMs)
    : socketPath_(std::move(socketPath)), timeoutMs_(timeoutMs) {}

std::optional<WindowManagerIpc> WindowManagerIpc::ofSession(const DesktopSession::Lookup& environment) {
    for (const char* name : {"SWAYSOCK", "I3SOCK"}) {
        // An empty variable counts as unset, so the next name is tried.
        if (auto path = environment(name); path && !path->empty()) return WindowManagerIpc(QString::fromStdString(*path));
    }
    return std::nullopt;
}

std::optional<QByteArray> WindowManagerIpc::ask(Request request) const {
    auto answers = ask({request});
    if (!answers) return std::nullopt;
    // Success means one answer per request, so `front` exists here.
    return std::move(answers->front());
}

std::optional<std::vector<QByteArray>> WindowManagerIpc::ask(std::initializer_list<Request> requests) const {
    const QDeadlineTimer deadline(timeoutMs_);
    UnixStreamSocket socket;
    if (!socket.connectTo(socketPath_, deadline)) return std::nullopt;

    std::vector<QByteArray> answers;
    for (const Request request : requests) {
        const auto type = static_cast<std::uint32_t>(request);
        const std::uint32_t length = 0;
        QByteArray message(magic, magicSize);
        message.append(reinterpret_cast<const char*>(&length), sizeof(length));
        message.append(reinterpret_cast<const char*>(&type), sizeof(type));
        if (!socket.writeAll(message, deadline)) return std::nullopt;

        const auto header = socket.readExactly(headerSize, deadline);
        if (!header || !header->startsWith(QByteArray(magic, magicSize))) return std::nullopt;
        std::uint32_t answerLength = 0;
        std::uint32_t answerType = 0;
        // Copied out rather than read through a cast pointer, because offsets 6 and 10 are not
        // multiples of 4.
        std::memcpy(&answerLength, header->constData() + magicSize, sizeof(answerLength));
        std::memcpy(&answerType, header->constData() + magicSize + 4, sizeof(answerType));
        // Checked before the payload is read, because `readExactly` allocates the full announced
        // length up front.
        if (answerType != type || answerLength > largestAnswer) return std::nullopt;
        // A length of 0 gives an empty answer, not a failure.
        auto answer = socket.readExactly(qsizetype(answerLength), deadline);
        if (!answer) return std::nullopt;
        answers.push_back(std::move(*answer));
    }
    return answers;
}

}  // namespace kavrel
