// pellum-soak [seconds] [seed] [server]: the three-device sync soak for as
// long as asked (60 seconds unless told), with the seed given or one taken
// from the clock, against the server named: "standard" (unless told),
// "no-accepted" (a server that never says "alreadyAccepted") or "hostile"
// (one that also lies about pushes). Prints the seed, each problem as it is
// found, and the figures; fails on any problem: an edit lost, a copy made
// for nothing, a deleted item brought back, the devices disagreeing at the
// end, or anything else the soak saw go wrong. PELLUM_SOAK_OPS=N
// stops it after N operations as well; PELLUM_SOAK_TRACE=1 prints every
// operation, push, answer and fault on the error stream. After it, the
// two-account sharing soak runs on the same seed for a quarter of the time.
#include "Soak.h"
#include "SharingSoak.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    double seconds = 60;
    std::uint64_t seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) % 1'000'000;
    pellum::soak::ServerMode server = pellum::soak::ServerMode::standard;
    bool ok = true;
    if (args.size() > 0)
        seconds = args[0].toDouble(&ok);
    if (ok && args.size() > 1)
        seed = args[1].toULongLong(&ok);
    if (ok && args.size() > 2) {
        if (args[2] == QLatin1String("no-accepted"))
            server = pellum::soak::ServerMode::withoutAlreadyAccepted;
        else if (args[2] == QLatin1String("hostile"))
            server = pellum::soak::ServerMode::hostile;
        else
            ok = args[2] == QLatin1String("standard");
    }
    if (!ok || args.size() > 3 || seconds <= 0) {
        std::fprintf(stderr, "usage: pellum-soak [seconds] [seed] [standard|no-accepted|hostile]\n");
        return 2;
    }
    const char *serverName = server == pellum::soak::ServerMode::hostile ? "hostile"
        : server == pellum::soak::ServerMode::withoutAlreadyAccepted    ? "no-accepted"
                                                                        : "standard";
    std::printf("seed %llu\nseconds %g\nserver %s\n", static_cast<unsigned long long>(seed), seconds, serverName);
    std::fflush(stdout);

    pellum::soak::Options options;
    options.seed = seed;
    options.seconds = seconds;
    options.server = server;
    options.operations = qEnvironmentVariableIntValue("PELLUM_SOAK_OPS");
    options.log = [](const QString &problem) {
        std::fprintf(stderr, "problem: %s\n", problem.toUtf8().constData());
        std::fflush(stderr);
    };
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsSet("PELLUM_SOAK_TRACE"))
        options.trace = [&clock](const QString &line) {
            std::fprintf(stderr, "%7lld %s\n", static_cast<long long>(clock.elapsed()), line.toUtf8().constData());
        };
    const pellum::soak::Report report = pellum::soak::run(options);
    std::fputs(report.summary().toUtf8().constData(), stdout);
    std::fflush(stdout);

    // Then the two-account sharing soak, on the same seed, for a quarter of
    // that time.
    pellum::soak::SharingOptions sharing;
    sharing.seed = seed;
    sharing.seconds = seconds / 4;
    sharing.operations = options.operations;
    sharing.log = options.log;
    const pellum::soak::SharingReport shared = pellum::soak::runSharing(sharing);
    std::fputs(shared.summary().toUtf8().constData(), stdout);
    return report.clean() && shared.clean() ? 0 : 1;
}
