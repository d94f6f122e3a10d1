// Other tools read what we write, and we read what the openssl tool writes.

#include <sys/wait.h>

#include <cstdio>

#include "certificate/CertificateTestFolder.h"
#include "certificate/ToolShell.h"
#include "support/pkcs12/Pkcs12Maker.h"

namespace kiv::certificate::testing {
namespace {

using kiv::testing::PfxVariant;
using kiv::testing::ReadPfx;

std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

class InteropTest : public CertificateFolderTest, public ::testing::WithParamInterface<std::string> {
  protected:
    // Protects a fresh file of the usual kind with `password` and returns the output's path.
    std::string ProtectedCopy(const std::string& password) {
        const std::string source = Path("Source.pfx");
        const std::string output = Path("Source_Password.Pfx");
        EXPECT_TRUE(kiv::testing::WritePfx(source, PfxVariant::ExtraAttributes));
        auto certificate = Make();
        EXPECT_TRUE(certificate->Load(source, "", 1, 0).ok);
        const CallResult saved = certificate->Save(output, password, 0, 1);
        EXPECT_TRUE(saved.ok) << saved.description;
        return output;
    }
};

const std::string kPasswords[] = {"Plain-Password-1", "p\xc3\xa4ss w\xc3\xb6rd \xe2\x82\xac"};

TEST_P(InteropTest, OpensslToolOpensTheOutputWithThePasswordOnly) {
    if (!Installed("openssl")) GTEST_SKIP() << "openssl not installed";
    const std::string output = ProtectedCopy(GetParam());
    const Outcome opened =
        Shell("openssl pkcs12 -in " + output + " -passin pass:" + Quoted(GetParam()) + " -nodes -info");
    ASSERT_EQ(opened.status, 0) << opened.output;
    EXPECT_EQ(Count(opened.output, "-----BEGIN CERTIFICATE-----"), 3u);
    EXPECT_EQ(Count(opened.output, "-----BEGIN PRIVATE KEY-----"), 1u);
    EXPECT_NE(opened.output.find("MAC: sha256, Iteration 10000"), std::string::npos) << opened.output;
    EXPECT_NE(opened.output.find("Microsoft CSP Name: Microsoft Enhanced RSA and AES Cryptographic Provider"),
              std::string::npos);
    EXPECT_NE(Shell("openssl pkcs12 -in " + output + " -passin pass:wrong -nodes -info").status, 0);
}

TEST_P(InteropTest, GnutlsCerttoolOpensTheOutput) {
    if (!Installed("certtool")) GTEST_SKIP() << "certtool (gnutls-bin) not installed";
    const std::string output = ProtectedCopy(GetParam());
    const Outcome opened =
        Shell("certtool --p12-info --inder --password=" + Quoted(GetParam()) + " --infile " + output);
    ASSERT_EQ(opened.status, 0) << opened.output;
    EXPECT_EQ(Count(opened.output, "-----BEGIN CERTIFICATE-----"), 3u) << opened.output;
    EXPECT_NE(Shell("certtool --p12-info --inder --password=wrong --infile " + output).status, 0);
}

TEST_P(InteropTest, NssPk12utilListsTheOutput) {
    if (!Installed("pk12util") || !Installed("certutil")) GTEST_SKIP() << "libnss3-tools not installed";
    const std::string output = ProtectedCopy(GetParam());
    ASSERT_EQ(
        Shell("mkdir " + Path("nss") + " && certutil -N -d sql:" + Path("nss") + " --empty-password").status,
        0);
    const Outcome listed =
        Shell("pk12util -l " + output + " -d sql:" + Path("nss") + " -W " + Quoted(GetParam()));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(Count(listed.output, "Fingerprint (SHA-256):"), 3u) << listed.output;
    EXPECT_EQ(Count(listed.output, "Certificate(has private key):"), 1u);
    EXPECT_NE(Shell("pk12util -l " + output + " -d sql:" + Path("nss") + " -W wrong").status, 0);
}

INSTANTIATE_TEST_SUITE_P(Passwords, InteropTest, ::testing::ValuesIn(kPasswords),
                         [](const auto& info) { return info.index == 0 ? "Ascii" : "NonAscii"; });

// Files the openssl tool writes with an empty password, in its different forms.
struct ToolForm {
    const char* name;
    const char* options;
};
class OpensslInputTest : public CertificateFolderTest, public ::testing::WithParamInterface<ToolForm> {};

TEST_P(OpensslInputTest, LoadsAndProtectsWhatTheToolWrote) {
    if (!Installed("openssl")) GTEST_SKIP() << "openssl not installed";
    const auto pem = kiv::testing::WritePem(folder_);
    ASSERT_TRUE(pem.has_value());
    const std::string source = Path("Tool.pfx");
    const Outcome made =
        Shell("openssl pkcs12 -export -inkey " + pem->key + " -in " + pem->leaf + " -certfile " + pem->chain +
              " -name Leaf -passout pass: " + GetParam().options + " -out " + source);
    ASSERT_EQ(made.status, 0) << made.output;
    const auto before = ReadPfx(source, "");
    ASSERT_TRUE(before.has_value());

    auto certificate = Make();
    const CallResult loaded = certificate->Load(source, "", 1, 0);
    ASSERT_TRUE(loaded.ok) << loaded.description;
    const CallResult saved = certificate->Save(Path("Tool_Password.Pfx"), "pw", 0, 1);
    ASSERT_TRUE(saved.ok) << saved.description;

    const auto after = ReadPfx(Path("Tool_Password.Pfx"), "pw");
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->keys.size(), 1u);
    ASSERT_EQ(after->certs.size(), 3u);
    EXPECT_EQ(after->keys[0].der, before->keys[0].der);
    EXPECT_EQ(after->keys[0].attributes, before->keys[0].attributes);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after->certs[i].der, before->certs[i].der) << i;
        EXPECT_EQ(after->certs[i].attributes, before->certs[i].attributes) << i;
    }
}

const ToolForm kToolForms[] = {{"Default", ""},
                               {"NoMac", "-nomac"},
                               {"Legacy", "-legacy"},
                               {"LegacyNoMac", "-legacy -nomac"},
                               {"Unencrypted", "-keypbe NONE -certpbe NONE"},
                               {"UnencryptedNoMac", "-keypbe NONE -certpbe NONE -nomac"}};

// Without a MAC, only the encryption tells that the file needs a password.
TEST_F(CertificateFolderTest, ToolFileWithAPasswordAndNoMacIsRefusedAsPasswordProtected) {
    if (!Installed("openssl")) GTEST_SKIP() << "openssl not installed";
    const auto pem = kiv::testing::WritePem(folder_);
    ASSERT_TRUE(pem.has_value());
    for (const char* options : {"-nomac", "-nomac -legacy"}) {
        const std::string source = Path("Locked.pfx");
        const Outcome made = Shell("openssl pkcs12 -export -inkey " + pem->key + " -in " + pem->leaf +
                                   " -passout pass:secret " + options + " -out " + source);
        ASSERT_EQ(made.status, 0) << made.output;
        const CallResult loaded = Make()->Load(source, "", 1, 0);
        EXPECT_FALSE(loaded.ok) << options;
        EXPECT_NE(loaded.description.find("password is not correct"), std::string::npos)
            << loaded.description;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, OpensslInputTest, ::testing::ValuesIn(kToolForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::certificate::testing
