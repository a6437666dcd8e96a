// Smart-card loads of the certificate object: the switching between the CNG and CryptoAPI
// paths against a layer whose answers each case sets, the PIN settings, the system layer
// without providers, and a softhsm2 token through the PKCS#11 module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CertApiTestUtil.h"
#include "api/VmSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/SmartCardLayer.h"
#include "pkcs/SmartCardProviders.h"
#include "pkcs/VmCert.h"
#include "pki/Certificate.h"
#include "common/TestSkip.h"

using certapi::has;
using certapi::path;
using certobj::s;
using velmora::ClsCert;
using velmora::SmartCardLayer;

namespace {

// A layer answering as each case says and recording what it was asked.
struct FakeLayer : SmartCardLayer {
    bool cngChooses = true, capiChooses = true;
    const char *cngName = nullptr;  // null: the preferred name as it came
    bool cngLoads = false;
    int capiWorksFor = 0;  // 0 no kind, 1 the exchange key, 2 the signature key
    int pin = -1;
    std::string der;
    std::vector<std::string> calls;

    bool chooseCngProvider(velmora::XString &preferred, velmora::XString &chosen, velmora::LogBase &) override
    {
        calls.push_back("cng-choose:" + std::string(preferred.getUtf8()));
        if (cngChooses)
            chosen.setFromUtf8(cngName ? cngName : preferred.getUtf8());
        return cngChooses;
    }
    bool chooseCapiProvider(velmora::XString &preferred, velmora::XString &chosen, velmora::LogBase &) override
    {
        calls.push_back("capi-choose");
        if (capiChooses)
            chosen.copyFromX(preferred);
        return capiChooses;
    }
    velmora::Certificate *cngFirstCert(const char *provider, velmora::LogBase &log) override
    {
        calls.push_back("cng-load:" + std::string(provider));
        if (!cngLoads)
            return nullptr;
        return velmora::Certificate::createFromDer2(reinterpret_cast<const unsigned char *>(der.data()),
                                                    (unsigned)der.size(), nullptr, nullptr, log);
    }
    velmora::CertificateHolder *capiKeyPairCert(const char *, bool exchangeKey, velmora::LogBase &log) override
    {
        calls.push_back(exchangeKey ? "capi-load:exchange" : "capi-load:signature");
        if (capiWorksFor != (exchangeKey ? 1 : 2))
            return nullptr;
        return velmora::CertificateHolder::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                         (unsigned)der.size(), nullptr, log);
    }
    int checkPin(velmora::Certificate &, velmora::LogBase &) override
    {
        calls.push_back("pin");
        return pin;
    }
};

// Installs a layer for one scope and restores the process-wide switches after it.
struct LayerScope {
    explicit LayerScope(SmartCardLayer *l) { SmartCardLayer::install(l); }
    ~LayerScope()
    {
        SmartCardLayer::install(nullptr);
        ClsCert::setLoadCertUsingCngFirst(true);
        SmartCardLayer::m_capiExchangeKeyFirst = true;
    }
};

std::string join(const std::vector<std::string> &v)
{
    std::string out;
    for (const std::string &x : v)
        out += (out.empty() ? "" : " ") + x;
    return out;
}

ClsCert &implOf(VmCert &c) { return *static_cast<ClsCert *>(c.getImpl()); }

std::string pinOf(VmCert &c)
{
    velmora::Certificate *cert = implOf(c).getCertificateDoNotDelete();
    velmora::XString pin;
    velmora::LogNull log;
    if (cert)
        cert->getSmartCardPin(pin, log);
    return pin.getUtf8();
}

} // namespace

TEST(SmartCard, PathSwitching)
{
    NEED_API_FILES();
    std::string leafDer = testcommon::readFile(path("leaf.der"));
    struct Case {
        const char *name;
        bool cngFirst;
        const char *provider;
        const char *cngName;
        bool cngChooses, cngLoads;
        int capiWorksFor;
        bool ok;
        const char *calls;
        bool cngFirstAfter;
        const char *logged;
    } cases[] = {
        {"CNG first and it works", true, "", nullptr, true, true, 0, true, "cng-choose: cng-load:", true, nullptr},
        {"CNG fails, CryptoAPI works", true, "Card", nullptr, true, false, 1, true,
         "cng-choose:Card cng-load:Card capi-choose capi-load:exchange", false,
         "Unable to load the cert on the smartcard using MS CNG.  Retrying with CryptoAPI..."},
        {"no CNG provider, CryptoAPI works", true, "", nullptr, false, false, 1, true,
         "cng-choose: capi-choose capi-load:exchange", true, nullptr},
        {"CryptoAPI first and it works", false, "", nullptr, true, true, 1, true, "capi-choose capi-load:exchange", false,
         nullptr},
        {"CryptoAPI fails, CNG works", false, "", nullptr, true, true, 0, true,
         "capi-choose capi-load:exchange capi-load:signature cng-choose: cng-load:", true,
         "Unable to load the cert on the smartcard using CryptoAPI.  Retrying with MS CNG..."},
        {"a YubiHSM CNG failure is final", true, "", "YubiHSM Key Storage Provider", true, false, 1, false,
         "cng-choose: cng-load:YubiHSM Key Storage Provider", false, nullptr},
        {"a yubihsm name in lower case is retried", true, "", "yubihsm ksp", true, false, 1, true,
         "cng-choose: cng-load:yubihsm ksp capi-choose capi-load:exchange", false, nullptr},
        {"both fail", true, "", nullptr, true, false, 0, false,
         "cng-choose: cng-load: capi-choose capi-load:exchange capi-load:signature", true, nullptr},
        {"the CryptoAPI default name on the CNG path", true, "  Microsoft Base Smart Card Crypto Provider ", nullptr,
         true, true, 0, true,
         "cng-choose:Microsoft Base Smart Card Crypto Provider cng-load:Microsoft Smart Card Key Storage Provider", true,
         nullptr},
    };
    for (Case &k : cases) {
        FakeLayer layer;
        layer.der = leafDer;
        layer.cngName = k.cngName;
        layer.cngChooses = k.cngChooses;
        layer.cngLoads = k.cngLoads;
        layer.capiWorksFor = k.capiWorksFor;
        LayerScope scope(&layer);
        ClsCert::setLoadCertUsingCngFirst(k.cngFirst);

        VmCert c;
        ASSERT_TRUE(c.LoadFromFile(path("root.pem").c_str()));
        c.put_SmartCardPin("4711");
        EXPECT_EQ(k.ok, c.LoadFromSmartcard(k.provider)) << k.name << "\n" << s(c.lastErrorText());
        EXPECT_EQ(k.ok, c.get_LastMethodSuccess()) << k.name;
        EXPECT_EQ(k.calls, join(layer.calls)) << k.name;
        EXPECT_EQ(k.cngFirstAfter, ClsCert::loadCertUsingCngFirst()) << k.name;
        if (k.logged) {
            EXPECT_TRUE(has(c.lastErrorText(), k.logged)) << k.name << "\n" << s(c.lastErrorText());
        }
        // A failed load keeps the certificate held before; a load gives the new one the PIN.
        EXPECT_EQ(k.ok ? "leaf.example.com" : "Velmora Test Root", s(c.subjectCN())) << k.name;
        EXPECT_EQ("4711", pinOf(c)) << k.name;
    }
}

TEST(SmartCard, CryptoApiKeyKindIsRemembered)
{
    NEED_API_FILES();
    FakeLayer layer;
    layer.der = testcommon::readFile(path("leaf.der"));
    layer.capiWorksFor = 2;
    LayerScope scope(&layer);
    ClsCert::setLoadCertUsingCngFirst(false);
    VmCert a, b;
    ASSERT_TRUE(a.LoadFromSmartcard(""));
    EXPECT_TRUE(has(a.lastErrorText(), "retry with opposite choice..."));
    EXPECT_FALSE(SmartCardLayer::m_capiExchangeKeyFirst);
    layer.calls.clear();
    ASSERT_TRUE(b.LoadFromSmartcard(""));  // another object starts with the kind that worked
    EXPECT_EQ("capi-choose capi-load:signature", join(layer.calls));
}

TEST(SmartCard, PinSettingsAndCheck)
{
    NEED_API_FILES();
    FakeLayer layer;
    layer.der = testcommon::readFile(path("leaf.der"));
    layer.cngLoads = true;
    LayerScope scope(&layer);

    VmCert c;
    EXPECT_EQ(-1, c.CheckSmartCardPin());
    EXPECT_TRUE(has(c.lastErrorText(), "No certificate has yet been loaded.")) << s(c.lastErrorText());
    EXPECT_TRUE(layer.calls.empty());

    // Set before a load, the PIN and the no-dialog flag go to the loaded certificate; set
    // after, to the one held.
    c.put_SmartCardPin("1111");
    c.put_SmartCardNoDialog(true);
    ASSERT_TRUE(c.LoadPfxFile(path("leaf.pfx").c_str(), "secret"));
    EXPECT_EQ("1111", pinOf(c));
    EXPECT_EQ("1111", s(c.smartCardPin()));
    EXPECT_TRUE(c.get_SmartCardNoDialog());
    c.put_SmartCardPin("2222");
    EXPECT_EQ("2222", pinOf(c));
    for (int answer : {1, 0, -1}) {
        layer.pin = answer;
        EXPECT_EQ(answer, c.CheckSmartCardPin());
    }
    ASSERT_TRUE(c.LoadFromSmartcard(""));
    EXPECT_EQ("2222", pinOf(c));
}

TEST(SmartCard, WithoutProvidersEveryLoadFails)
{
    NEED_API_FILES();
    LayerScope scope(nullptr);
    VmSettings::setSmartCardModule(nullptr);
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str()));
    EXPECT_FALSE(c.LoadFromSmartcard(""));
    EXPECT_FALSE(c.get_LastMethodSuccess());
    std::string log = s(c.lastErrorText());
    EXPECT_TRUE(has(log.c_str(), "Unable to get list of CNG storage providers on this system.")) << log;
    EXPECT_TRUE(has(log.c_str(), "Unable to load the cert on the smartcard using MS CNG.  Retrying with CryptoAPI..."));
    EXPECT_TRUE(has(log.c_str(), "Unable to get list of CSP's on this system."));
    EXPECT_EQ("leaf.example.com", s(c.subjectCN()));
    EXPECT_EQ(-1, c.CheckSmartCardPin());
    VmCert invalid(c);
    EXPECT_EQ(-1, invalid.CheckSmartCardPin());
    EXPECT_FALSE(invalid.LoadFromSmartcard(""));
}

// The Windows integration's key providers come with the certificate object (its repository
// installs them); without them the system layer declines every step with the reason.
TEST(SmartCard, PlatformProvidersComeWithTheCertificateObject)
{
    NEED_API_FILES();
    LayerScope scope(nullptr);
    VmSettings::setSmartCardModule(nullptr);
    VmCert first;
    velmora::SmartCardProviders *providers = velmora::SmartCardProviders::installed();
    ASSERT_NE(nullptr, providers);

    velmora::SmartCardProviders::install(nullptr);
    velmora::_vmLogger log;
    velmora::XString preferred, chosen;
    EXPECT_FALSE(SmartCardLayer::current().chooseCngProvider(preferred, chosen, log));
    EXPECT_FALSE(SmartCardLayer::current().chooseCapiProvider(preferred, chosen, log));
    EXPECT_EQ(nullptr, SmartCardLayer::current().cngFirstCert("any", log));
    EXPECT_EQ(nullptr, SmartCardLayer::current().capiKeyPairCert("any", true, log));
    velmora::StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(has(text.getString(), "No key providers of the platform are installed.")) << text.getString();

    VmCert second;
    EXPECT_EQ(providers, velmora::SmartCardProviders::installed());
    ASSERT_TRUE(second.LoadFromFile(path("leaf.pem").c_str()));
    EXPECT_FALSE(second.LoadFromSmartcard(""));
    EXPECT_TRUE(has(s(second.lastErrorText()).c_str(), "Unable to get list of CNG storage providers on this system."));
}

TEST(SmartCard, SofthsmTokenThroughPkcs11)
{
    NEED_API_FILES();
    if (!certapi::exists("token-ready"))
        VM_SKIP(package) << "softhsm2 or p11tool not installed";
    // The module reads its configuration once, when it is first initialised in the process.
    setenv("SOFTHSM2_CONF", path("softhsm2.conf").c_str(), 1);
    LayerScope scope(nullptr);
    VmSettings::setSmartCardModule("/usr/lib/softhsm/libsofthsm2.so");
    struct Case {
        const char *provider;
        bool cngFirst;
    } cases[] = {{"Velmora Token", true}, {"velmora token", true}, {"", true}, {"No Such Token", true},
                 {"Velmora Token", false}};
    for (Case &k : cases) {
        ClsCert::setLoadCertUsingCngFirst(k.cngFirst);
        VmCert c;
        ASSERT_TRUE(c.LoadFromSmartcard(k.provider)) << k.provider << "\n" << s(c.lastErrorText());
        EXPECT_TRUE(has(c.lastErrorText(), "chosenToken: Velmora Token")) << s(c.lastErrorText());
        EXPECT_EQ("leaf.example.com", s(c.subjectCN())) << k.provider;
        EXPECT_EQ(-1, c.CheckSmartCardPin()) << "no PIN set";
        EXPECT_TRUE(has(c.lastErrorText(), "No smart card PIN is set."));
        c.put_SmartCardPin("1234");
        EXPECT_EQ(1, c.CheckSmartCardPin()) << s(c.lastErrorText());
        c.put_SmartCardPin("9999");
        EXPECT_EQ(0, c.CheckSmartCardPin());
        EXPECT_TRUE(has(c.lastErrorText(), "Incorrect PIN."));
    }
    // A certificate that no token holds cannot be checked.
    VmCert other;
    ASSERT_TRUE(other.LoadFromFile(path("root.pem").c_str()));
    other.put_SmartCardPin("1234");
    EXPECT_EQ(-1, other.CheckSmartCardPin());
    // A module that is not there.
    VmSettings::setSmartCardModule(path("no-such-module.so").c_str());
    VmCert none;
    EXPECT_FALSE(none.LoadFromSmartcard(""));
    EXPECT_TRUE(has(none.lastErrorText(), "Failed to load the PKCS#11 module.")) << s(none.lastErrorText());
    VmSettings::setSmartCardModule(nullptr);
}
