#include "monitor/cert_check.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/sim_suite.h"

using namespace varnel;
using varnel::test::SimSuite;

namespace {

const QString support = QStringLiteral("/Library/Application Support/Varnel/");
const char* const deployed[] = {"varnel-intermediate-ca.pem", "varnel-proxy-ca.pem",
                                "varnel-root-ca.pem"};

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(VARNEL_SIM_DIR "/fixtures/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CertCheckTest : public ::testing::Test {
protected:
    void SetUp() override { sim.generate(QStringLiteral("demo")); }

    // Leaves exactly these certificates (copies of one real CA) in the folder.
    void deployOnly(const QStringList& names) {
        for (const char* name : deployed) sim.removePath(support + QLatin1String(name));
        for (const QString& name : names)
            sim.writeFile(support + name, fixture("varnel-root-ca.pem"));
    }

    SimSuite& sim = SimSuite::instance();
};

void expectStatus(Health health, const QString& detail) {
    const CertStatus status = certStatus();
    EXPECT_EQ(std::pair(status.health, status.detail), std::pair(health, detail));
}

}  // namespace

TEST_F(CertCheckTest, FoldsTheVerdictsIntoOneLine) {
    const QString intermediate = QStringLiteral("varnel-intermediate-ca.pem");
    const QString proxy = QStringLiteral("varnel-proxy-ca.pem");
    sim.setTrusted(intermediate, false);
    expectStatus(Health::attention, QStringLiteral("1/3 trusted — check ") + intermediate +
                                        QStringLiteral(", ") + proxy);
    sim.setTrusted(intermediate, true);
    sim.setTrusted(proxy, true);
    expectStatus(Health::running, QStringLiteral("Trusted — 3 CA cert(s)"));
    // The tool gets the file where it really lives.
    EXPECT_TRUE(sim.calls(QStringLiteral("security"))
                    .contains(sim.hostPath(support + QStringLiteral("varnel-root-ca.pem"))));
    sim.removeTool(QStringLiteral("/usr/bin/security"));
    expectStatus(Health::attention, QStringLiteral("Deployed, NOT trusted (3)"));
}

TEST_F(CertCheckTest, CountsOnlyCertificatesWithoutKeys) {
    // Left in place: the bundle, a certificate with its key, a public key alone.
    deployOnly({});
    const QByteArray cert = fixture("varnel-root-ca.pem");
    sim.writeFile(support + QStringLiteral("root.PEM"), cert);
    sim.writeFile(support + QStringLiteral("root.pem.bak"), cert);
    sim.writeFile(support + QStringLiteral("latin1.pem"), cert + "\xe9\xff\n");
    sim.writeFile(support + QStringLiteral("folder.pem/a.pem"), cert);
    sim.writeFile(support + QStringLiteral("key.pem"), "-----BEGIN PRIVATE KEY-----\nAA==\n");
    expectStatus(Health::stopped, QStringLiteral("No CA certs deployed"));

    // Two certificate blocks in one file are one deployed certificate.
    sim.writeFile(support + QStringLiteral("chain.pem"), fixture("ca-bundle.pem"));
    expectStatus(Health::attention, QStringLiteral("Deployed, NOT trusted (1)"));

    sim.removePath(support);
    expectStatus(Health::stopped, QStringLiteral("Not installed"));
}

TEST_F(CertCheckTest, VerifiesInCodePointOrderOfComposedNames) {
    // A decomposed é sorts after z once composed; U+1F600 after U+FB00 although
    // its UTF-16 form starts lower.
    deployOnly(
        QStringLiteral("z.pem|\U0001F600.pem|e\u0301.pem|\uFB00.pem|B.pem|a.pem").split(u'|'));
    sim.setTrusted(QStringLiteral("a.pem"), true);
    expectStatus(Health::attention, QStringLiteral("1/6 trusted — check B.pem, z.pem, e\u0301.pem, "
                                                   "\uFB00.pem, \U0001F600.pem"));
}
