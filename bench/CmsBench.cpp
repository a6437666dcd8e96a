// CMS over 256 MiB of content (VELMORA_CMS_BENCH_MB to change it): a detached SignedData
// (RSA-2048, SHA-256, signed attributes) signed and verified, and an EnvelopedData (AES-256-CBC,
// RSA v1.5 key transport) created and opened, by the library and by OpenSSL's CMS API on the
// same key and certificate. Goal: at least 0.8x OpenSSL. The cost is the digest and the
// cipher: the content is read once and never copied into a structure. Rounds alternate with
// OpenSSL, the order swapped every round (BenchRounds.h).
#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "../tests/common/TestFiles.h"
#include "BenchRounds.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "system/MemDataSource.h"

namespace {

using namespace velmora;

// The four benchmarks share this one object. The signing and enveloping runs leave their last
// message in the four buffers, and the verifying and opening runs read it from there. Nothing
// frees the keys or the certificate, which live until the process ends.
struct Fixture {
    DataBuffer content;
    Certificate *cert = nullptr;
    SystemCerts *repo = nullptr;
    X509 *x509 = nullptr;
    EVP_PKEY *pkey = nullptr;
    DataBuffer oursSig, theirsSig, oursEnv, theirsEnv;
    bool ok = false;
};

Fixture &fixture()
{
    // The pointer is set before the set-up starts, so after a failure later calls get the same
    // object with ok still false instead of running the shell command again. Callers must
    // therefore test ok before they use the keys.
    static Fixture *f = nullptr;
    if (f)
        return *f;
    f = new Fixture();
    const std::string dir = "/tmp/vmcmsbench";
    // The certificate needs both key usages: digitalSignature for the signed message and
    // keyEncipherment for the RSA key transport.
    if (!benchShell("mkdir -p " + dir + " && cd " + dir +
                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 30 -subj "
                    "/CN=bench -addext keyUsage=digitalSignature,keyEncipherment >/dev/null 2>&1"))
        return *f;
    // The size must fit in an int, because BIO_new_mem_buf takes its length as one; 2047 MiB is
    // the largest whole number that does.
    long long n = envMegabytes("VELMORA_CMS_BENCH_MB", 256);
    unsigned char *p = f->content.getAppendPtr((unsigned)n);
    // A repeatable pattern computed in 64 bits: index 1 gives 2654435761 >> 13 = 324027, whose low
    // byte is 187, and index 2 gives 119.
    for (long long i = 0; i < n; ++i)
        p[i] = (unsigned char)(i * 2654435761u >> 13);
    f->content.addToSize((unsigned)n);
    LogNull log;
    f->cert = Certificate::createFromFile2((dir + "/c.pem").c_str(), nullptr, log);
    f->cert->incRefCount();
    XString keyPem;
    keyPem.appendUtf8(testcommon::readFile(dir + "/k.pem").c_str());
    f->cert->setPrivateKeyPem(keyPem, log);
    f->repo = SystemCerts::createNewRcObject();
    f->repo->incRefCount();
    // ourDecrypt hands over no key of its own, just this repository, so the certificate has to be
    // in it with the private key set above.
    f->repo->addCertificate(f->cert, log);
    BIO *b = BIO_new_file((dir + "/c.pem").c_str(), "r");
    f->x509 = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    b = BIO_new_file((dir + "/k.pem").c_str(), "r");
    f->pkey = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    // Set last, after both sides have loaded the same key pair, so ok needs a private key on each
    // side.
    f->ok = f->x509 && f->pkey && f->cert->hasPrivateKey(false, log);
    return *f;
}

// The DER of a CMS structure OpenSSL made (false when it made none); frees it and the input.
bool cmsToDb(CMS_ContentInfo *cms, BIO *in, DataBuffer &out)
{
    BIO *o = BIO_new(BIO_s_mem());
    // A null cms ends here with false and leaves out as it was; the frees below accept null.
    bool ok = cms && i2d_CMS_bio(o, cms) == 1;
    if (ok) {
        char *data = nullptr;
        long len = BIO_get_mem_data(o, &data);
        out.clear();
        out.append(data, (unsigned)len);
    }
    BIO_free(o);
    BIO_free(in);
    CMS_ContentInfo_free(cms);
    return ok;
}

// The one certificate of the fixture as a recipient or signer list, and the content as a source.
struct OurInputs {
    ExtPtrArray certs;
    _vmMemoryDataSource src;
    explicit OurInputs(Fixture &f)
    {
        LogNull log;
        certs.setOwnsObjects(true);
        certs.appendObject(CertificateHolder::createFromCert(f.cert, log));
        src.initializeMemSource((const char *)f.content.getData2(), f.content.getSize());
    }
};

bool ourSign(Fixture &f, DataBuffer &out)
{
    LogNull log;
    OurInputs in(f);
    _clsCades cades;
    return Pkcs7::createPkcs7Signature(in.src, true, false, 7, false, false, cades, in.certs, *f.repo, out, log);
}

bool theirSign(Fixture &f, DataBuffer &out)
{
    BIO *in = BIO_new_mem_buf(f.content.getData2(), (int)f.content.getSize());
    // CMS_BINARY keeps OpenSSL from turning line ends into CRLF. Without it a lone 0x0A byte in
    // the content would be digested as 0x0D 0x0A, and the signature would not match the raw bytes
    // that ourVerify supplies.
    return cmsToDb(CMS_sign(f.x509, f.pkey, nullptr, in, CMS_DETACHED | CMS_BINARY), in, out);
}

bool ourVerify(Fixture &f, DataBuffer &sig)
{
    LogNull log;
    Pkcs7 p7;
    bool capi = false;
    if (!p7.loadPkcs7Der(sig, Pkcs7::kSignedData, capi, f.repo, log))
        return false;
    _clsCades cades;
    _vmMemoryDataSource src;
    src.initializeMemSource((const char *)f.content.getData2(), f.content.getSize());
    return p7.verifyDetachedSignature(src, cades, *f.repo, log);
}

bool theirVerify(Fixture &f, const DataBuffer &sig)
{
    BIO *s = BIO_new_mem_buf(sig.getData2(), (int)sig.getSize());
    CMS_ContentInfo *cms = d2i_CMS_bio(s, nullptr);
    BIO *content = BIO_new_mem_buf(f.content.getData2(), (int)f.content.getSize());
    // An empty store is enough, since CMS_NO_SIGNER_CERT_VERIFY skips the chain check that the
    // self-signed certificate would fail. With no certificate list passed, the signer's
    // certificate must come from the message, so ourSign has to embed it.
    X509_STORE *store = X509_STORE_new();
    bool ok = cms && CMS_verify(cms, nullptr, store, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    X509_STORE_free(store);
    BIO_free(content);
    BIO_free(s);
    CMS_ContentInfo_free(cms);
    return ok;
}

bool ourEncrypt(Fixture &f, DataBuffer &out)
{
    LogNull log;
    OurInputs in(f);
    return Pkcs7::createPkcs7Enveloped(in.src, f.content.getSize(), false, 2, 256, in.certs, 7, 1, true, *f.repo, out,
                                       log);
}

bool theirEncrypt(Fixture &f, DataBuffer &out)
{
    BIO *in = BIO_new_mem_buf(f.content.getData2(), (int)f.content.getSize());
    STACK_OF(X509) *recips = sk_X509_new_null();
    // The push takes no reference, and sk_X509_free releases the list alone; sk_X509_pop_free
    // would release the fixture's certificate, which later rounds still need.
    sk_X509_push(recips, f.x509);
    bool ok = cmsToDb(CMS_encrypt(recips, in, EVP_aes_256_cbc(), CMS_BINARY), in, out);
    sk_X509_free(recips);
    return ok;
}

bool ourDecrypt(Fixture &f, DataBuffer &env)
{
    LogNull log;
    Pkcs7 p7;
    bool capi = false;
    DataBuffer out, certDer;
    if (!p7.loadPkcs7Der(env, Pkcs7::kEnvelopedData, capi, f.repo, log))
        return false;
    // Success is judged by the size of the opened content; comparing the bytes too would add a
    // pass over them to the timed work.
    return p7.unEnvelopeEncrypted(*f.repo, out, certDer, capi, log) && out.getSize() == f.content.getSize();
}

bool theirDecrypt(Fixture &f, const DataBuffer &env)
{
    BIO *e = BIO_new_mem_buf(env.getData2(), (int)env.getSize());
    CMS_ContentInfo *cms = d2i_CMS_bio(e, nullptr);
    BIO *o = BIO_new(BIO_s_mem());
    bool ok = cms && CMS_decrypt(cms, f.pkey, f.x509, nullptr, o, CMS_BINARY) == 1;
    char *data = nullptr;
    ok = ok && BIO_get_mem_data(o, &data) == (long)f.content.getSize();
    BIO_free(o);
    BIO_free(e);
    CMS_ContentInfo_free(cms);
    return ok;
}

double megabytes() { return fixture().content.getSize() / 1048576.0; }

// Alternating rounds of our operation and OpenSSL's over the content; ready prepares what the
// operations read and says whether it could.
template <class Ready, class Ours, class Theirs>
void alternate(benchmark::State &state, Ready &&ready, Ours &&ours, Theirs &&theirs)
{
    Fixture &f = fixture();
    // Keys and input messages are made before the loop, so their cost stays out of the rounds. ok
    // is tested first because ready may use the keys.
    if (!f.ok || !ready(f)) {
        state.SkipWithError("no fixture");
        return;
    }
    BenchRounds r;
    for (auto _ : state)
        if (!r.round(state, megabytes(), [&] { return timedRun([&] { return ours(f); }); },
                     [&] { return timedRun([&] { return theirs(f); }); }))
            return;
    r.report(state, "openssl");
}

bool noPreparation(Fixture &) { return true; }

// Each side verifies or opens the other's message, so both read the same kind of input.
bool haveSignatures(Fixture &f)
{
    // An empty buffer means that no message was made yet, as when a filter selects the verifying
    // run alone; otherwise the last one from the signing run is reused.
    return (f.oursSig.getSize() || ourSign(f, f.oursSig)) && (f.theirsSig.getSize() || theirSign(f, f.theirsSig));
}

bool haveEnvelopes(Fixture &f)
{
    return (f.oursEnv.getSize() || ourEncrypt(f, f.oursEnv)) && (f.theirsEnv.getSize() || theirEncrypt(f, f.theirsEnv));
}

void BM_SignDetached(benchmark::State &state)
{
    alternate(state, noPreparation, [](Fixture &f) { return ourSign(f, f.oursSig); },
              [](Fixture &f) { return theirSign(f, f.theirsSig); });
}

void BM_VerifyDetached(benchmark::State &state)
{
    alternate(state, haveSignatures, [](Fixture &f) { return ourVerify(f, f.theirsSig); },
              [](Fixture &f) { return theirVerify(f, f.oursSig); });
}

void BM_EnvelopeCreate(benchmark::State &state)
{
    alternate(state, noPreparation, [](Fixture &f) { return ourEncrypt(f, f.oursEnv); },
              [](Fixture &f) { return theirEncrypt(f, f.theirsEnv); });
}

void BM_EnvelopeOpen(benchmark::State &state)
{
    alternate(state, haveEnvelopes, [](Fixture &f) { return ourDecrypt(f, f.theirsEnv); },
              [](Fixture &f) { return theirDecrypt(f, f.oursEnv); });
}

} // namespace

// Benchmarks run in the order registered, so signing comes before verifying and fills its buffers.
// Seven rounds of 256 MiB on two sides put 3584 MiB through each benchmark.
BENCHMARK(BM_SignDetached)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyDetached)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeCreate)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeOpen)->Iterations(7)->Unit(benchmark::kMillisecond);
