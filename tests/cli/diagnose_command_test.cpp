#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli/varnelctl_process.h"
#include "support/sim_suite.h"

using varnel::test::Outcome;
using varnel::test::runProgram;
using varnel::test::SimSuite;
using varnel::test::varnelctl;

namespace {

const QString support = QStringLiteral("/Library/Application Support/Varnel/");
const QByteArray keyBlock =
    "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIBkg4LVWM9nuwNSk3yByxZpYRTBnVbl+\n"
    "-----END EC PRIVATE KEY-----\n";

// Every file of an unpacked bundle, by its name under the bundle's own folder.
QMap<QString, QByteArray> unpack(const QString& archive, const QString& into) {
    QDir().mkpath(into);
    const Outcome tar = runProgram(QStringLiteral("tar"), {"-xzf", archive, "-C", into});
    EXPECT_EQ(tar.code, 0) << tar.err.toStdString();
    QMap<QString, QByteArray> files;
    QDirIterator it(into, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files.insert(file.fileName().section(u'/', into.count(u'/') + 2), file.readAll());
    }
    return files;
}

class DiagnoseTest : public ::testing::Test {
protected:
    SimSuite& sim = SimSuite::instance();
    QTemporaryDir dir;
};

}  // namespace

TEST_F(DiagnoseTest, BundleHoldsTheCaseButNoKeyNorHome) {
    sim.generate(QStringLiteral("demo"));
    // Besides the demo's certificate with its key: a key by name, a key in a log.
    sim.writeFile(support + QStringLiteral("client.key"), "not even a key\n");
    sim.writeFile(QStringLiteral("/Library/Logs/Varnel/leak.log"), "loaded\n" + keyBlock);
    QFile::link(QStringLiteral("/etc/passwd"),
                sim.hostPath(QStringLiteral("/Library/Logs/Varnel/users.log")));
    const QString home = dir.filePath(QStringLiteral("home/alice"));
    sim.writeFile(QStringLiteral("/Library/Logs/Varnel/paths.log"),
                  (home + QStringLiteral("/Library/x and /Users/bob/Desktop/y\n")).toUtf8());

    sim.writeFile(QStringLiteral("/state/varnel-status/history.jsonl"), "{\"what\":\"overall\"}\n");

    const QString archive = dir.filePath(QStringLiteral("case.tar.gz"));
    const Outcome made = varnelctl({"diagnose", "--output", archive}, sim.root(),
                                   {QStringLiteral("HOME=") + home, "XDG_STATE_HOME=/state"});
    ASSERT_EQ(std::pair(made.code, made.out), std::pair(0, archive + u'\n'))
        << made.err.toStdString();
    const QMap<QString, QByteArray> files = unpack(archive, dir.filePath(QStringLiteral("out")));
    for (const char* entry :
         {"manifest.txt", "about.txt", "status.json", "probe/calls.txt",
          "probe/01-systemextensionsctl.txt", "suite/.installed_version",
          "suite/.discovery-state.json", "suite/varnel-root-ca.pem", "logs/list.json",
          "logs/01-agent.stdout.log", "history/history.jsonl"})
        EXPECT_TRUE(files.contains(QLatin1String(entry))) << entry;
    for (auto it = files.begin(); it != files.end(); ++it) {
        EXPECT_FALSE(it.key().contains(QStringLiteral("device")) ||
                     it.key().contains(QStringLiteral("client")) ||
                     it.key().contains(QStringLiteral("leak")))
            << it.key().toStdString();
        EXPECT_FALSE(it.value().contains("PRIVATE KEY") || it.value().contains(home.toUtf8()) ||
                     it.value().contains("/Users/bob"))
            << it.key().toStdString();
    }

    const QString manifest = QString::fromUtf8(files.value(QStringLiteral("manifest.txt")));
    for (const QString& line :
         {support + QStringLiteral("client.key\tnamed like a private key"),
          support + QStringLiteral("varnel-device.pem\tholds a private key"),
          QStringLiteral("/Library/Logs/Varnel/leak.log\tholds a private key"),
          QStringLiteral("/Library/Logs/Varnel/users.log\ta symbolic link, not followed"),
          QStringLiteral("/state/varnel-status/history.jsonl.1\tmissing")})
        EXPECT_TRUE(manifest.contains(QStringLiteral("skipped\t") + line)) << line.toStdString();
    EXPECT_TRUE(files.values().contains("~/Library/x and ~/Desktop/y\n"));
    EXPECT_TRUE(files.value(QStringLiteral("probe/calls.txt"))
                    .contains("exit 1\t") /* the untrusted certificate's verdict */);
    EXPECT_FALSE(files.value(QStringLiteral("suite/.discovery-state.json")).contains("ws-7f3a92"))
        << "the push session is a credential";
    EXPECT_EQ(
        QJsonDocument::fromJson(files.value(QStringLiteral("status.json")))["overall"]["health"],
        QStringLiteral("attention"));
}

TEST_F(DiagnoseTest, NamesItselfAndStaysWithinItsSize) {
    sim.generate(QStringLiteral("healthy"));
    // More logs than the bundle holds: each a megabyte of lines.
    const QByteArray megabyte = QByteArray("2024-05-01 10:00:00 INFO filler\n").repeated(32768);
    for (int i = 0; i < 36; ++i)
        sim.writeFile(QStringLiteral("/Library/Logs/Varnel/bulk-%1.log").arg(i), megabyte);
    const Outcome made = varnelctl({"diagnose"}, sim.root(), {}, dir.path());
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^%1/varnel-diagnose-\\d{8}-\\d{6}\\.tar\\.gz\\n$")
                               .arg(QRegularExpression::escape(dir.path())))
            .match(made.out)
            .hasMatch())
        << made.out.toStdString();
    const Outcome listing = runProgram(QStringLiteral("tar"), {"-tvzf", made.out.trimmed()});
    qint64 bytes = 0;
    for (const QString& line : listing.out.split(u'\n', Qt::SkipEmptyParts))
        bytes += line.simplified().section(u' ', 2, 2).toLongLong();
    EXPECT_GT(bytes, 30'000'000);
    EXPECT_LE(bytes, 32 * 1024 * 1024);
    const QMap<QString, QByteArray> files = unpack(made.out.trimmed(), dir.filePath("out"));
    EXPECT_TRUE(files.value(QStringLiteral("manifest.txt")).contains("\tthe bundle is full"));

    const Outcome refused = varnelctl({"diagnose", "--output", dir.path()}, sim.root());
    EXPECT_EQ(refused.code, 74);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("cannot write the output")))
        << refused.err.toStdString();
}
