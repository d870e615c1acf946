// 1 000 messages of 10 KB sent one after another through the smtp engine to a
// local aiosmtpd server, beside Python's smtplib sending the same messages to
// the same server in the same run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "mail/core/smtp_engine.h"
#include "mail/ui/qt_smtp_transport.h"

using namespace tolvar::mail;

namespace {

// User plus system processor time of the client, summing seconds and microseconds separately.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr int kMessages = 1000;

// Whole CRLF lines are appended until the message reaches at least 10 × 1024 bytes, so it ends a
// little over 10 KB.
std::string tenKilobyteMessage() {
    std::string message = "From: s@example.com\r\nTo: a@example.com\r\nSubject: 監視通知 bench\r\n\r\n";
    const std::string line = "アプリケーションが応答しません。 The application does not answer.\r\n";
    while (message.size() < 10 * 1024) message += line;
    return message;
}

// Records the end of each send: any non-zero code counts as a failure and is printed; the other
// events are ignored.
class Counter : public SmtpEvents {
public:
    void Done(std::int32_t Code, const std::string& Msg) override {
        if (Code != 0) std::fprintf(stderr, "bench_mail: %d %s\n", Code, Msg.c_str());
        // The bool adds 1 for each failed send.
        failures += Code != 0;
        done = true;
    }
    void Trace(const std::string&) override {}
    void MoreData(std::int16_t, std::string&) override {}
    void MimeHead(std::int16_t, std::int16_t, MimePartDescription&) override {}
    void MimeBody(std::int16_t, std::int16_t, std::string&) override {}
    void StatusText(const std::string&) override {}
    bool done = false;
    int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess server;
    server.start("/usr/bin/python3", {MAIL_TEST_SERVER, "--limit", "900"});
    // Waits up to 20 s for the server's first line of output.
    if (!server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "bench_mail: the test server did not start (python3-aiosmtpd installed?)\n");
        return 1;
    }
    // The port is the server's first line, trimmed, without its first five characters.
    const QString port = QString::fromLatin1(server.readLine().trimmed().mid(5));
    const std::string message = tenKilobyteMessage();

    Counter counter;
    QtSmtpTransport transport;
    SmtpEngine engine(transport, counter);
    // Engine and transport refer to each other, so the transport learns of the engine only after
    // the engine is built on it.
    transport.setEngine(&engine);
    engine.setPort(port.toStdString());
    QElapsedTimer timer;
    const double processorBefore = processorSeconds();
    timer.start();
    // Sends one message at a time: the next starts only after Done. WaitForMoreEvents blocks until
    // an event arrives, so the wait does not spin.
    for (int i = 0; i < kMessages; ++i) {
        counter.done = false;
        engine.smtp("127.0.0.1", message, "s@example.com", std::string("a@example.com"));
        while (!counter.done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Wall time covers the network and the server; the processor time below is the client's alone.
    const double ours = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double oursProcessor = processorSeconds() - processorBefore;

    // The peer reads the same message from a file. The flush makes every byte visible to it, and
    // the QTemporaryFile removes the file when main returns.
    QTemporaryFile file;
    file.open();
    file.write(message.data(), static_cast<qint64>(message.size()));
    file.flush();
    QProcess peer;
    peer.start("/usr/bin/python3", {SMTPLIB_PEER, port, QString::number(kMessages), file.fileName()});
    // -1 waits without a time limit.
    peer.waitForFinished(-1);
    // Unparsable output reads as 0, which the guard below and the exit status treat as a failed
    // peer.
    const double theirs = peer.readAllStandardOutput().trimmed().toDouble();

    // Closes the server's standard input, then waits at most 5 s for it to exit.
    server.closeWriteChannel();
    server.waitForFinished(5000);
    std::printf("mail: %d messages of %zu bytes to a local aiosmtpd server, one connection each\n", kMessages, message.size());
    std::printf("  smtp engine (Qt event loop)  %8.3f s  %7.1f messages/s  failures %d  (client CPU %.3f s)\n", ours,
                kMessages / ours, counter.failures, oursProcessor);
    std::printf("  Python smtplib (peer)        %8.3f s  %7.1f messages/s\n", theirs, theirs > 0 ? kMessages / theirs : 0.0);
    std::printf("  ratio smtplib / engine time   %.2f\n", theirs / ours);
    // Succeeds only if every send succeeded and the peer reported a positive time.
    return counter.failures == 0 && theirs > 0 ? 0 : 1;
}
