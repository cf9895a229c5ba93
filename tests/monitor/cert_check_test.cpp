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

    void trustOnly(std::initializer_list<const char*> names) {
        for (const char* name : deployed) sim.setTrusted(QLatin1String(name), false);
        for (const char* name : names) sim.setTrusted(QString::fromUtf8(name), true);
    }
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
    EXPECT_EQ(status.health, health);
    EXPECT_EQ(status.detail, detail);
}

}  // namespace

TEST_F(CertCheckTest, FoldsTheVerdictsIntoOneLine) {
    expectStatus(Health::attention, QStringLiteral("2/3 trusted — check varnel-proxy-ca.pem"));
    trustOnly({"varnel-root-ca.pem"});
    expectStatus(
        Health::attention,
        QStringLiteral("1/3 trusted — check varnel-intermediate-ca.pem, varnel-proxy-ca.pem"));
    trustOnly({});
    expectStatus(Health::attention, QStringLiteral("Deployed, NOT trusted (3)"));
    trustOnly({"varnel-root-ca.pem", "varnel-intermediate-ca.pem", "varnel-proxy-ca.pem"});
    expectStatus(Health::running, QStringLiteral("Trusted — 3 CA cert(s)"));
    deployOnly({QStringLiteral("varnel-root-ca.pem")});
    expectStatus(Health::running, QStringLiteral("Trusted — 1 CA cert(s)"));

    // The tool gets the file where it really lives, in name order.
    EXPECT_EQ(sim.calls(QStringLiteral("security")).last(),
              sim.hostPath(support + QStringLiteral("varnel-root-ca.pem")));
    sim.removeTool(QStringLiteral("/usr/bin/security"));
    expectStatus(Health::attention, QStringLiteral("Deployed, NOT trusted (1)"));
}

TEST_F(CertCheckTest, CountsOnlyCertificatesWithoutKeys) {
    deployOnly({});
    // Left in place: the bundle, a certificate with its key, a public key alone.
    expectStatus(Health::stopped, QStringLiteral("No CA certs deployed"));
    const QByteArray cert = fixture("varnel-root-ca.pem");
    sim.writeFile(support + QStringLiteral("root.PEM"), cert);
    sim.writeFile(support + QStringLiteral("root.pem.bak"), cert);
    sim.writeFile(support + QStringLiteral("latin1.pem"), cert + "\xe9\xff\n");
    sim.writeFile(support + QStringLiteral("folder.pem/a.pem"), cert);
    sim.writeFile(support + QStringLiteral("key.pem"), "-----BEGIN PRIVATE KEY-----\nAA==\n");
    expectStatus(Health::stopped, QStringLiteral("No CA certs deployed"));
    EXPECT_TRUE(sim.calls(QStringLiteral("security")).isEmpty());

    // Two certificate blocks in one file are one deployed certificate.
    sim.writeFile(support + QStringLiteral("chain.pem"), fixture("ca-bundle.pem"));
    expectStatus(Health::attention, QStringLiteral("Deployed, NOT trusted (1)"));

    sim.removePath(support);
    expectStatus(Health::stopped, QStringLiteral("Not installed"));
}

TEST_F(CertCheckTest, VerifiesInCodePointOrderOfComposedNames) {
    // A decomposed é sorts after z once composed; U+1F600 after U+FB00 although
    // its UTF-16 form starts lower.
    const QString decomposed = QStringLiteral("e\u0301.pem");
    const QString astral = QString::fromUcs4(U"\U0001F600.pem");
    const QString ligature = QStringLiteral("\uFB00.pem");
    deployOnly({QStringLiteral("z.pem"), astral, decomposed, ligature, QStringLiteral("B.pem"),
                QStringLiteral("a.pem")});
    sim.setTrusted(QStringLiteral("a.pem"), true);
    expectStatus(Health::attention, QStringLiteral("1/6 trusted — check B.pem, z.pem, ") +
                                        decomposed + QStringLiteral(", ") + ligature +
                                        QStringLiteral(", ") + astral);
}
