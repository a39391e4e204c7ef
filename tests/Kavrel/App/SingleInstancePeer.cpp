/*
 * Plays one start of the application for the tests: it claims the single instance over the given
 * folder, prints what it is told as the running one, and reports the outcome in its exit code.
 */
#include "SingleInstancePeer.hpp"

#include "Kavrel/App/SingleInstance.hpp"

#include <QCoreApplication>

#include <cstdio>

namespace kavrel::test {

int runSingleInstancePeer(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) return 2;
    SingleInstance instance(arguments[2], QString(), {QStringLiteral("kavrey"), QStringLiteral("kavrel-mac")});
    const auto say = [](const QByteArray& line) {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        // The tests read this through a pipe while the process runs on, so a buffered line would
        // not reach them in time.
        std::fflush(stdout);
    };
    QObject::connect(&instance, &SingleInstance::activationRequested, [&] { say("raise"); });
    QObject::connect(&instance, &SingleInstance::urlReceived,
                     [&](const QUrl& url) { say("url " + url.toString().toUtf8()); });
    // mid(2) leaves the folder where a program name would stand, with the address, if one was
    // given, after it.
    switch (instance.claim(SingleInstance::addressArgument(arguments.mid(2)))) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unreachable:
        return 3;
    case SingleInstance::Role::primary:
        say("primary");
        return QCoreApplication::exec();
    }
    return 2;
}

}  // namespace kavrel::test
