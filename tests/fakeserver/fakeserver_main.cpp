// tovrin-fakeserver: the test server on its own, with a small demo account and
// libraries, so the client can be tried by hand.
//   tovrin-fakeserver --port 8080 [--https] [--config config/server.ini]
// The config file gives the AES key and the default authorisation secret that
// the client uses (keys aesKey and authSecret), and optionally the demo account
// (demoUser, demoPassword).

#include "fakeserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <csignal>
#include <cstdio>

namespace {

void addDemoLibraries(FakeModel &model)
{
    // Every demo library and file is stamped one hour before the server starts.
    const qint64 time = FakeModel::now() - 3600;
    FakeLibrary mine("8c6b2e61-5d0f-4c1e-9a7e-3f2d1b0c9a01", "My Library");
    mine.description = "Everyday documents";
    mine.mtime = time;
    mine.writeFile("/Readme.txt", "Welcome to the demo library.\n", time, true);
    // The line is 18 bytes, so repeating it 200 times gives a 3600-byte file two folders deep.
    mine.writeFile("/Reports/2020/summary.txt", QByteArray("Quarterly summary\n").repeated(200), time, true);
    mine.makeFolder("/Empty folder", time);
    model.addLibrary(mine);

    FakeLibrary shared("1f4a7c2e-8b3d-4e6f-a1c2-d3e4f5a6b702", "Shared Photos");
    shared.type = 1;
    shared.permission = "r";
    shared.mtime = time;
    // The file is 4096 copies of one byte; only its name marks it as a picture.
    shared.writeFile("/holiday.jpg", QByteArray(4096, '\x7f'), time, true);
    model.addLibrary(shared);

    FakeLibrary group("5e9d3b1a-2c4f-4a8e-b6d7-0e1f2a3b4c03", "Team Plans");
    group.type = 2;
    group.mtime = time;
    group.writeFile("/plan.md", "# Plan\n", time, true);
    model.addLibrary(group);

    // Encrypted, with the password printed at startup so that unlocking can be tried by hand.
    FakeLibrary locked("9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c04", "Vault");
    locked.encrypted = true;
    locked.password = "vault-password";
    locked.mtime = time;
    locked.writeFile("/secret.txt", "Behind a password.\n", time, true);
    model.addLibrary(locked);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Fake file-sharing server for trying the client by hand.");
    parser.addHelpOption();
    parser.addOption({"port", "Port on 127.0.0.1 (0: any free one).", "N", "0"});
    parser.addOption({"https", "Serve HTTPS with a fresh self-signed certificate."});
    parser.addOption({"config", "INI file with aesKey and authSecret.", "server.ini", "config/server.ini"});
    // process handles --help and any unknown option by itself, and ends the program before the
    // checks below.
    parser.process(app);

    const QString configPath = parser.value("config");
    // A missing config ends with exit status 2, as a config without both secrets does; status 1 is
    // used for a failed listen and for signature errors.
    if (!QFileInfo::exists(configPath)) {
        std::fprintf(stderr, "config file %s not found (give --config)\n", qPrintable(configPath));
        return 2;
    }
    const QSettings config(configPath, QSettings::IniFormat);
    FakeServerOptions options;
    options.https = parser.isSet("https");
    // The key is read as Latin-1 text, so each of its 32 characters gives one byte for the size
    // check below.
    options.aesKey = config.value("aesKey").toString().toLatin1();
    options.authSecret = config.value("authSecret").toString();
    options.userName = config.value("demoUser", "demo").toString();
    options.password = config.value("demoPassword", "demo").toString();
    options.loginName = options.userName;
    options.nickName = "Demo User";
    if (options.aesKey.size() != 32 || options.authSecret.isEmpty()) {
        std::fprintf(stderr, "%s needs aesKey (32 characters) and authSecret\n", qPrintable(configPath));
        return 2;
    }

    // Ctrl+C and termination are waited for below instead of killing the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals have to be blocked before FakeServer starts its worker threads, since new
    // threads inherit this mask. Otherwise a worker could take SIGINT with its default action and
    // end the process, and sigwait would never see the signal.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FakeServer server(options);
    addDemoLibraries(server.model());
    // toUInt gives 0 for a value that is not a number, and 0 asks for any free port.
    if (server.start(static_cast<quint16>(parser.value("port").toUInt())) == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value("port")));
        return 1;
    }
    // The printed URL holds the port actually chosen, which matters when --port is 0.
    std::printf("serving %s\nlog in as \"%s\" with the password from demoPassword (default \"demo\")\n",
                qPrintable(server.url().toString()), qPrintable(options.userName));
    std::printf("the library \"Vault\" opens with the password \"vault-password\"\n");
    std::fflush(stdout);

    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM arrives; the Qt event loop is never run.
    sigwait(&stopSignals, &received);
    // stop joins every worker before the errors are read, so no request can add one after the list
    // is taken.
    server.stop();
    const QStringList faults = server.signatureErrors();
    for (const QString &fault : faults)
        std::fprintf(stderr, "signature error: %s\n", qPrintable(fault));
    // The exit status is 1 when any request failed the signature check, so a script can tell a
    // clean run.
    return faults.isEmpty() ? 0 : 1;
}
