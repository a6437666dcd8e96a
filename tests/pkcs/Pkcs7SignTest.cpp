// Creating SignedData and checking it with openssl cms: detached and encapsulating, v1.5,
// PSS and ECDSA signers, and the signing options as a table (chain with and without the root,
// each signed attribute on and off) against what `openssl cms -cmsout -print` shows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CmsTestUtil.h"
#include "PkcsTestUtil.h"
#include "crypto/HashAlgorithms.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"

using namespace cmstest;
using velmora::Pkcs7;

namespace {

// Signs one content under a table of options and checks each message three ways: openssl's print
// of its structure, openssl's verification, and the Pkcs7 class's own verification. A row carries
// the input for signOurs, which fills a CAdES settings object and calls createPkcs7Signature,
// together with what the print must show: the subjects of the embedded certificates and whether
// content type (ct), signing time (st) and message digest (md) are present. The tests after the
// table cover refused signers and hashes, the signature policy, and messages without certificates.
struct OptionRow {
    const char *name;
    const char *signer;
    bool chain;
    bool root;
    const char *attrs; // signed-attribute JSON
    bool pss;
    bool detached;
    int hashId;
    // What the print must show.
    std::set<std::string> subjects;
    bool ct, st, md;
};

// These subjects are compared whole with openssl's printed lines, so spaces, separators and the
// order of the parts must match its output exactly.
const char *const kSignerSubj = "CN=CMS Signer/emailAddress=signer@example.com";
const char *const kEcSubj = "CN=CMS EC Signer";
const char *const kInterSubj = "CN=CMS Test Intermediate, O=Velmora Tests";
const char *const kRootSubj = "CN=CMS Test Root, O=Velmora Tests";
const char *const kAll = "{\"contentType\":1,\"signingTime\":1,\"messageDigest\":1}";

// Neighbouring rows mostly differ in one option. The root flag has no effect without the chain
// flag, and asking for the signing time alone also brings content type and message digest, because
// CMS requires both as soon as there are signed attributes. With "{}" there are none, and the
// signature covers the content directly.
const OptionRow kRows[] = {
    {"chain_root_all", "signer", true, true, kAll, false, true, 7, {kSignerSubj, kInterSubj, kRootSubj}, true, true, true},
    {"chain_noroot_all", "signer", true, false, kAll, false, true, 7, {kSignerSubj, kInterSubj}, true, true, true},
    {"nochain_all", "signer", false, false, kAll, false, false, 7, {kSignerSubj}, true, true, true},
    {"nochain_root_flag_only", "signer", false, true, kAll, false, true, 7, {kSignerSubj}, true, true, true},
    {"no_signing_time", "signer", true, false, "{\"contentType\":1,\"signingTime\":0,\"messageDigest\":1}", false, true,
     7, {kSignerSubj, kInterSubj}, true, false, true},
    {"time_only_brings_ct_md", "signer", true, false, "{\"signingTime\":1}", false, true, 7,
     {kSignerSubj, kInterSubj}, true, true, true},
    {"no_signed_attrs", "signer", true, false, "{}", false, true, 7, {kSignerSubj, kInterSubj}, false, false, false},
    {"no_signed_attrs_opaque", "signer", true, false, "{\"contentType\":0}", false, false, 3,
     {kSignerSubj, kInterSubj}, false, false, false},
    {"ess_signing_cert_v2", "signer", true, false,
     "{\"contentType\":1,\"signingTime\":1,\"messageDigest\":1,\"signingCertificateV2\":1}", false, false, 7,
     {kSignerSubj, kInterSubj}, true, true, true},
    {"pss_chain_root", "signer", true, true, kAll, true, true, 7, {kSignerSubj, kInterSubj, kRootSubj}, true, true, true},
    {"pss_opaque_sha384", "signer", true, false, kAll, true, false, 2, {kSignerSubj, kInterSubj}, true, true, true},
    {"pss_no_attrs", "signer", false, false, "{}", true, true, 3, {kSignerSubj}, false, false, false},
    {"ecdsa_chain", "ecsigner", true, false, kAll, false, true, 7, {kEcSubj, kInterSubj}, true, true, true},
    {"ecdsa_opaque_sha512", "ecsigner", true, true, kAll, false, false, 3, {kEcSubj, kInterSubj, kRootSubj}, true, true,
     true},
};

bool signOurs(const OptionRow &r, const DataBuffer &content, DataBuffer &out, pkcstest::LogKeep &log)
{
    // The signer's certificate is loaded together with its key here; NoKeyOrNoCertOrBadHashFails
    // loads it without one to provoke the refusal.
    CertRelease c{cert(r.signer, true, log)};
    if (!c.c)
        return false;
    // The signer list below holds just the signer, so the intermediate and the root can reach the
    // message only from this repository.
    RepoRelease repo{repoWith({"inter", "root"}, false, log)};
    velmora::ExtPtrArray certs;
    certs.setOwnsObjects(true);
    certs.appendObject(velmora::CertificateHolder::createFromCert(c.c, log));
    velmora::_clsCades cades;
    velmora::XString attrs;
    attrs.appendUtf8(r.attrs);
    // The attributes must be in the settings object before createPkcs7Signature runs, since that
    // call takes them from there.
    cades.put_SigningAttributes(attrs);
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)content.getData2(), content.getSize());
    return Pkcs7::createPkcs7Signature(src, r.detached, r.pss, r.hashId, r.chain, r.root, cades, certs, *repo.r, out,
                                       log);
}

std::set<std::string> printedSubjects(const std::string &print)
{
    std::set<std::string> s;
    // The line break and the ten spaces tie the match to one indentation level of the print, so
    // the word "subject:" elsewhere is not picked up.
    const std::string key = "\n          subject: ";
    for (size_t p = print.find(key); p != std::string::npos; p = print.find(key, p + 1)) {
        size_t b = p + key.size(), e = print.find('\n', b);
        s.insert(print.substr(b, e - b));
    }
    return s;
}

} // namespace

class CmsSignOptions : public ::testing::TestWithParam<OptionRow> {};

TEST_P(CmsSignOptions, OpensslVerifiesAndShowsWhatWasAsked)
{
    NEED_CMS_FILES();
    const OptionRow &r = GetParam();
    DataBuffer content = readDb("content.txt"), der;
    pkcstest::LogKeep log;
    ASSERT_TRUE(signOurs(r, content, der, log)) << log.m_text;
    std::string file = std::string("ours_") + r.name + ".p7s";
    writeDb(file, der);

    std::string print;
    ASSERT_TRUE(run("openssl cms -cmsout -print -inform DER -in " + file, &print));
    // Comparing whole sets catches an extra certificate as well as a missing one, for instance a
    // root embedded although the row did not ask for it.
    EXPECT_EQ(printedSubjects(print), r.subjects) << print;
    // The identifiers are those of content type (9.3), signing time (9.5) and message digest
    // (9.4). The closing bracket in the search text keeps a longer identifier with the same
    // beginning from matching.
    EXPECT_EQ(print.find("(1.2.840.113549.1.9.3)") != std::string::npos, r.ct);
    EXPECT_EQ(print.find("(1.2.840.113549.1.9.5)") != std::string::npos, r.st);
    EXPECT_EQ(print.find("(1.2.840.113549.1.9.4)") != std::string::npos, r.md);
    // The expectation comes from the row's own JSON: the attribute must appear exactly when its
    // name does. This works as long as no row names it with the value 0.
    EXPECT_EQ(print.find("(1.2.840.113549.1.9.16.2.47)") != std::string::npos,
              std::string(r.attrs).find("signingCertificateV2") != std::string::npos);
    EXPECT_EQ(print.find("RSASSA-PSS") != std::string::npos || print.find("rsassaPss") != std::string::npos, r.pss)
        << print;

    // Only the root is trusted when the row embeds the chain: openssl then takes the intermediate
    // from the message. Without it openssl needs the intermediate among its CA certificates (its
    // cms -certfile serves signer lookups only, not chain building).
    const std::string trust = r.chain ? " -CAfile root.pem" : " -CAfile chain.pem";
    // -binary stops openssl from converting line ends, which would change the bytes the digest is
    // taken over.
    std::string verify = "openssl cms -verify -binary -inform DER -in " + file + trust + " -out verified_" + r.name +
                         ".txt";
    // A detached message carries no content, so openssl has to be given the file. Otherwise it
    // uses what is embedded, and in both cases -out receives the verified bytes for the comparison
    // below.
    if (r.detached)
        verify += " -content content.txt";
    EXPECT_TRUE(run(verify)) << verify;
    EXPECT_TRUE(readDb(std::string("verified_") + r.name + ".txt").equals(content));

    // A changed byte of the content fails openssl's check.
    if (r.detached) {
        DataBuffer bad;
        bad.append(content);
        // Flipping one bit of the first byte keeps the length, so the digest is the only thing
        // that can give the change away. The content must not be empty.
        bad.getData2()[0] ^= 0x20;
        writeDb(std::string("bad_") + r.name + ".txt", bad);
        EXPECT_FALSE(run("openssl cms -verify -binary -inform DER -in " + file + trust +
                         " -out /dev/null -content bad_" + r.name + ".txt"));
    }

    // And ours verifies it too.
    RepoRelease repo{repoWith({}, false, log)};
    Pkcs7 p7;
    bool capi = false;
    ASSERT_TRUE(p7.loadPkcs7Der(der, Pkcs7::kSignedData, capi, repo.r, log)) << log.m_text;
    velmora::_clsCades cades;
    if (r.detached) {
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)content.getData2(), content.getSize());
        EXPECT_TRUE(p7.verifyDetachedSignature(src, cades, *repo.r, log)) << log.m_text;
    } else {
        // An opaque message gives its content back on verification, so the result can be compared
        // with what was signed.
        DataBuffer out;
        EXPECT_TRUE(p7.unOpaqueSign(cades, *repo.r, out, log)) << log.m_text;
        EXPECT_TRUE(out.equals(content));
    }
    EXPECT_EQ(p7.numSignerCerts(), 1);
    velmora::StringBuffer t;
    // getSignerTime must fail when the message has no signing time, so its result has to follow
    // the row's st.
    EXPECT_EQ(p7.getSignerTime(0, t), r.st);
}

INSTANTIATE_TEST_SUITE_P(Table, CmsSignOptions, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<OptionRow> &i) { return std::string(i.param.name); });

// Three refusals in turn: an empty signer list, a signer without a private key, and a hash id that
// is not accepted. All share one output buffer, which must still be empty at the end.
TEST(CmsSignFaults, NoKeyOrNoCertOrBadHashFails)
{
    NEED_CMS_FILES();
    pkcstest::LogKeep log;
    DataBuffer content = readDb("content.txt"), out;
    RepoRelease repo{repoWith({}, false, log)};
    velmora::_clsCades cades;
    velmora::ExtPtrArray none;
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)content.getData2(), content.getSize());
    EXPECT_FALSE(Pkcs7::createPkcs7Signature(src, true, false, 7, true, false, cades, none, *repo.r, out, log));

    // The certificate is loaded without its key. The log text is checked as well, so that a
    // failure for some other reason does not pass.
    CertRelease c{cert("signer", false, log)};
    ASSERT_NE(c.c, nullptr);
    velmora::ExtPtrArray certs;
    certs.setOwnsObjects(true);
    certs.appendObject(velmora::CertificateHolder::createFromCert(c.c, log));
    EXPECT_FALSE(Pkcs7::createPkcs7Signature(src, true, false, 7, true, false, cades, certs, *repo.r, out, log));
    EXPECT_TRUE(log.has("no private key")) << log.m_text;

    CertRelease k{cert("signer", true, log)};
    velmora::ExtPtrArray keyed;
    keyed.setOwnsObjects(true);
    keyed.appendObject(velmora::CertificateHolder::createFromCert(k.c, log));
    // This signer has its key and the other arguments repeat the call before, so the hash id 6 is
    // what remains to be refused.
    EXPECT_FALSE(Pkcs7::createPkcs7Signature(src, true, false, 6, true, false, cades, keyed, *repo.r, out, log));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(CmsSignCades, PolicyAndSigningCertificateAttributes)
{
    NEED_CMS_FILES();
    pkcstest::LogKeep log;
    DataBuffer content = readDb("content.txt"), der;
    CertRelease c{cert("signer", true, log)};
    ASSERT_NE(c.c, nullptr);
    RepoRelease repo{repoWith({"inter", "root"}, false, log)};
    velmora::ExtPtrArray certs;
    certs.setOwnsObjects(true);
    certs.appendObject(velmora::CertificateHolder::createFromCert(c.c, log));
    velmora::_clsCades cades;
    cades.put_CadesEnabled(true);
    velmora::XString id, hash, uri, opts;
    // The policy identifier has a space at each end. These have to be dropped before it is
    // encoded, as an object identifier can hold only numbers.
    id.appendUtf8(" 1.2.3.4.5.6 ");
    hash.appendUtf8("n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg=");
    uri.appendUtf8("https://policy.example.com/p.pdf");
    opts.appendUtf8("{\"OmitAlgorithmIdNull\":true}");
    cades.put_CadesSigPolicyId(id);
    cades.put_CadesSigPolicyHash(hash);
    cades.put_CadesSigPolicyUri(uri);
    cades.put_CmsOptions(opts);
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)content.getData2(), content.getSize());
    ASSERT_TRUE(Pkcs7::createPkcs7Signature(src, true, false, 7, true, false, cades, certs, *repo.r, der, log))
        << log.m_text;
    writeDb("cades.p7s", der);
    std::string print;
    ASSERT_TRUE(run("openssl cms -cmsout -print -inform DER -in cades.p7s", &print));
    // No signing attributes were asked for here, so the signing certificate attribute (16.2.47) is
    // there because CAdES is enabled. The next one, 16.2.15, is the signature policy built from
    // the three policy values.
    EXPECT_NE(print.find("(1.2.840.113549.1.9.16.2.47)"), std::string::npos) << print;
    EXPECT_NE(print.find("(1.2.840.113549.1.9.16.2.15)"), std::string::npos) << print;
    EXPECT_NE(print.find("policy.example.com"), std::string::npos);
    EXPECT_TRUE(run("openssl cms -verify -binary -inform DER -in cades.p7s -CAfile chain.pem -content content.txt "
                    "-out /dev/null"));

    // NoCerts: nothing embedded; the signer is found in the repository instead.
    opts.clear();
    opts.appendUtf8("{\"NoCerts\":1}");
    cades.put_CmsOptions(opts);
    src.initializeMemSource((const char *)content.getData2(), content.getSize());
    // The chain and root flags are both set, yet the print must show no certificate: NoCerts takes
    // precedence over them.
    ASSERT_TRUE(Pkcs7::createPkcs7Signature(src, true, false, 7, true, true, cades, certs, *repo.r, der, log));
    writeDb("nocerts.p7s", der);
    ASSERT_TRUE(run("openssl cms -cmsout -print -inform DER -in nocerts.p7s", &print));
    EXPECT_EQ(print.find("d.certificate:"), std::string::npos) << print;
    // Verification needs only the signer's certificate, so it is loaded without its key. Having
    // the repository at load time lets the message find the signer it does not carry.
    RepoRelease withSigner{repoWith({"signer"}, false, log)};
    Pkcs7 p7;
    bool capi = false;
    ASSERT_TRUE(p7.loadPkcs7Der(der, Pkcs7::kSignedData, capi, withSigner.r, log));
    velmora::_vmMemoryDataSource again;
    again.initializeMemSource((const char *)content.getData2(), content.getSize());
    EXPECT_TRUE(p7.verifyDetachedSignature(again, cades, *withSigner.r, log)) << log.m_text;
}
