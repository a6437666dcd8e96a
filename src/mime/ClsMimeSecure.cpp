// ClsMime: the S/MIME settings and tests, the result counts, the conversion of a part into a
// multipart holding its old content, and writing the attachments of a part to files.
#include "api/ClsStringArray.h"
#include "crypto/HashAlgorithms.h"
#include "foundation/XString.h"
#include "mime/ClsMime.h"
#include "pkcs/ClsCert.h"
#include "pki/ClsCertChain.h"
#include "pki/Certificate.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

void hashNameInto(int id, XString &out)
{
    StringBuffer s;
    CryptDefs::hashAlg_intToStr(id, s);
    out.clear();
    out.appendSbUtf8(s);
}

// Used for the two OAEP settings. An unknown name falls back to SHA-1, the default that PKCS #1
// gives for both the OAEP hash and its mask function, while signingHashIdOf falls back to SHA-256.
int hashIdOf(XString &v)
{
    int id = CryptDefs::hashAlg_strToInt(v.getUtf8());
    return id ? id : HashAlg::kSha1;
}

} // namespace

// The hash table's lookup gives SHA-1 for an empty or blank name; here that counts as a name it
// does not know, so clearing the setting never weakens a signature.
int ClsMime::signingHashIdOf(XString &name)
{
    // Trims a copy, so the caller's string is untouched. A name made only of blanks has length 0
    // after the trim, skips the lookup, gets id 0 and so ends as SHA-256.
    StringBuffer n;
    n.append(name.getUtf8());
    n.trim2();
    int id = n.getSize() ? CryptDefs::hashAlg_strToInt(n.getString()) : 0;
    return id ? id : HashAlg::kSha256;
}

// =============================================================================================
// Settings

void ClsMime::get_SigningHashAlg(XString &out)
{
    CritSecExitor cs(this);
    hashNameInto(m_signingHashAlg, out);
}

void ClsMime::put_SigningHashAlg(XString &v)
{
    CritSecExitor cs(this);
    // Changes the setting only; put_Micalg also writes the matching name to the part's header.
    m_signingHashAlg = signingHashIdOf(v);
}

void ClsMime::get_SigningAlg(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_signingPss ? "RSASSA-PSS" : "PKCS1-V1_5");
}

void ClsMime::put_SigningAlg(XString &v)
{
    CritSecExitor cs(this);
    // Any text containing pss, in either case, selects RSASSA-PSS, and everything else selects
    // PKCS1-V1_5. The getter returns one of these two names, not the text that was set.
    m_signingPss = v.getUtf8Sb().containsSubstringNoCase("pss");
}

void ClsMime::get_Pkcs7CryptAlg(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer s;
    CryptDefs::encryptAlg_intToStr(m_pkcs7CryptAlg, s);
    out.clear();
    out.appendSbUtf8(s);
}

void ClsMime::put_Pkcs7CryptAlg(XString &v)
{
    CritSecExitor cs(this);
    m_pkcs7CryptAlg = CryptDefs::encryptAlg_strToInt(v.getUtf8(), nullptr);
}

int ClsMime::get_Pkcs7KeyLength()
{
    CritSecExitor cs(this);
    return m_pkcs7KeyLength;
}

void ClsMime::put_Pkcs7KeyLength(int bits)
{
    CritSecExitor cs(this);
    m_pkcs7KeyLength = bits;
}

bool ClsMime::get_OaepPadding()
{
    CritSecExitor cs(this);
    return m_oaepPadding;
}

void ClsMime::put_OaepPadding(bool b)
{
    CritSecExitor cs(this);
    m_oaepPadding = b;
}

void ClsMime::get_OaepHash(XString &out)
{
    CritSecExitor cs(this);
    hashNameInto(m_oaepHash, out);
}

void ClsMime::put_OaepHash(XString &v)
{
    CritSecExitor cs(this);
    // Independent of the mask function's hash: changing one leaves the other as it was. Sender and
    // recipient must agree on both, or OAEP decryption fails.
    m_oaepHash = hashIdOf(v);
}

void ClsMime::get_OaepMgfHash(XString &out)
{
    CritSecExitor cs(this);
    hashNameInto(m_oaepMgfHash, out);
}

void ClsMime::put_OaepMgfHash(XString &v)
{
    CritSecExitor cs(this);
    m_oaepMgfHash = hashIdOf(v);
}

bool ClsMime::get_UseXPkcs7()
{
    CritSecExitor cs(this);
    return m_useXPkcs7;
}

void ClsMime::put_UseXPkcs7(bool b)
{
    CritSecExitor cs(this);
    m_useXPkcs7 = b;
}

bool ClsMime::get_UnwrapExtras()
{
    CritSecExitor cs(this);
    return m_unwrapExtras;
}

void ClsMime::put_UnwrapExtras(bool b)
{
    CritSecExitor cs(this);
    m_unwrapExtras = b;
}

// =============================================================================================
// Tests and results

bool ClsMime::IsSigned()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsSigned");
    PartLock pl(*this);
    // S/MIME has two signed forms: multipart/signed, where the signature is a separate part beside
    // the content, and signed-data, where the content sits inside the CMS object. Either one
    // counts.
    return pl.part() && (pl.part()->isMultipartSigned() || pl.part()->isSignedData());
}

bool ClsMime::IsEncrypted()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsEncrypted");
    PartLock pl(*this);
    return pl.part() && pl.part()->isSmimeEncrypted();
}

bool ClsMime::ContainsSignedParts()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsSignedParts");
    PartLock pl(*this);
    return pl.part() && pl.part()->containsSignedParts();
}

bool ClsMime::ContainsEncryptedParts()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsEncryptedParts");
    PartLock pl(*this);
    return pl.part() && pl.part()->containsEncryptedParts();
}

int ClsMime::get_NumEncryptCerts()
{
    CritSecExitor cs(this);
    // Counts the certificates in the unwrap results, not those in m_encryptCerts. GetEncryptCert
    // takes indexes from 0 up to one less than this number.
    return m_unwrap.decryptCerts.getSize();
}

int ClsMime::get_NumSignerCerts()
{
    CritSecExitor cs(this);
    return m_unwrap.signerCerts.getSize();
}

namespace {

// A new certificate object on the certificate of the holder, sharing the repository.
ClsCert *certObjectOf(VelmoraObject *o, SystemCerts *repo, LogBase &log)
{
    // The cast is unchecked, so o must be null or a CertificateHolder, which is how both
    // certificate lists of the unwrap results are read. A null holder or one without a certificate
    // gives null.
    CertificateHolder *h = static_cast<CertificateHolder *>(o);
    Certificate *c = h ? h->getCertPtr(log) : nullptr;
    if (!c)
        return nullptr;
    ClsCert *cert = ClsCert::createFromCert(c, log);
    if (cert && repo)
        cert->setSystemCerts(repo);
    return cert;
}

} // namespace

ClsCert *ClsMime::GetSignerCert(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCert");
    m_log.LogDataLong("index", index);
    // The range is tested before the list is touched. With two signers, indexes 0 and 1 are valid
    // and 2 fails the test, which gives null and a logged failure.
    ClsCert *c = (index >= 0 && index < m_unwrap.signerCerts.getSize())
                     ? certObjectOf(m_unwrap.signerCerts.elementAt(index), getSystemCertsPtr(), m_log)
                     : nullptr;
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert *ClsMime::GetEncryptCert(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEncryptCert");
    m_log.LogDataLong("index", index);
    ClsCert *c = (index >= 0 && index < m_unwrap.decryptCerts.getSize())
                     ? certObjectOf(m_unwrap.decryptCerts.elementAt(index), getSystemCertsPtr(), m_log)
                     : nullptr;
    logSuccessFailure(c != nullptr);
    return c;
}

// Common to the three signing-time methods, which hold the object's lock when they call it. It
// returns false both for an index outside the list and for a signer whose entry is empty, with a
// separate log message for each.
bool ClsMime::signingTimeAt(int index, StringBuffer &text)
{
    m_log.LogDataLong("index", index);
    if (index < 0 || index >= m_unwrap.signingTimes.getSize()) {
        m_log.LogError("Index out of range.");
        return false;
    }
    text.clear();
    m_unwrap.signingTimes.getStringSb(index, text);
    m_log.LogDataSb("timestamp", text);
    bool has = text.getSize() != 0;
    m_log.LogDataBool("hasSignatureTimestamp", has);
    if (!has)
        m_log.LogError("No timestamp included in digital signature.");
    return has;
}

// A signing time is a UTCTime (YYMMDDhhmmssZ) for the years 1950 to 2049 and a
// GeneralizedTime (YYYYMMDDhhmmssZ) for the others (RFC 5652 section 11.3); the text kept is
// the time's content without its tag, so the form is told by the run of digits it begins with.
static bool readSigningTime(const StringBuffer &t, VelmoraSysTime &st, LogBase &log)
{
    const char *s = t.getString();
    // The bound on the buffer size and the digit test stop the count at the closing Z.
    // YYMMDDhhmmssZ gives 12 and goes to the UTCTime reader; YYYYMMDDhhmmssZ gives 14 and goes to
    // the other.
    unsigned digits = 0;
    while (digits < t.getSize() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    return digits >= 14 ? st.fromX509(s, true, log) : st.fromAsnUtcDateTime(s, log);
}

bool ClsMime::HasSignatureSigningTime(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasSignatureSigningTime");
    StringBuffer t;
    return signingTimeAt(index, t);
}

bool ClsMime::GetSignatureSigningTime(int index, SYSTEMTIME &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTime");
    VelmoraSysTime st;
    // Starts from the current time so that out is filled with a real time even when no signing
    // time exists. Such a value looks plausible, so the caller has to test the result before using
    // it.
    st.getCurrentGmt();
    StringBuffer t;
    bool ok = signingTimeAt(index, t) && readSigningTime(t, st, m_log);
    st.toSYSTEMTIME(out);
    return ok;
}

ClsCertChain *ClsMime::GetSignerCertChain(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCertChain");
    SystemCerts *repo = getSystemCertsPtr();
    CertificateHolder *h = (index >= 0 && index < m_unwrap.signerCerts.getSize())
                               ? static_cast<CertificateHolder *>(m_unwrap.signerCerts.elementAt(index))
                               : nullptr;
    Certificate *c = h ? h->getCertPtr(m_log) : nullptr;
    // The chain needs both the signer's certificate and a certificate repository to search, and
    // the absence of either one ends here with the same message.
    if (!c || !repo) {
        m_log.LogError("No signer cert at the given index.");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsCertChain *chain = ClsCertChain::constructCertChain(c, *repo, true, true, m_log);
    logSuccessFailure(chain != nullptr);
    return chain;
}

ClsCert *ClsMime::FindIssuer(ClsCert &cert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindIssuer");
    // Has to come before the issuer lookup, which is given this object's repository to search.
    mergeSysCerts(cert, m_log);
    XString dn;
    cert.get_SubjectDN(dn);
    m_log.LogDataX("subjectDN", dn);
    ClsCert *issuer = cert.findClsCertIssuer2(getSystemCertsPtr(), m_log);
    logSuccessFailure(issuer != nullptr);
    return issuer;
}

void ClsMime::get_CmsOptions(XString &out)
{
    CritSecExitor cs(this);
    // The qualified name is needed: without it the call would resolve to this same method and
    // recurse without end. The same holds for the setter.
    _clsCades::get_CmsOptions(out);
}

void ClsMime::put_CmsOptions(XString &json)
{
    CritSecExitor cs(this);
    _clsCades::put_CmsOptions(json);
}

bool ClsMime::GetSignatureSigningTimeStr(int index, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTimeStr");
    // On either failure below out stays empty, in contrast to GetSignatureSigningTime, which fills
    // its output in any case.
    out.clear();
    StringBuffer t;
    if (!signingTimeAt(index, t))
        return false;
    VelmoraSysTime st;
    st.getCurrentGmt();
    if (!readSigningTime(t, st, m_log))
        return false;
    st.getRfc822StringX(out);
    return true;
}

void ClsMime::ClearEncryptCerts()
{
    CritSecExitor cs(this);
    // Empties only the list of certificates set on this object; those counted by
    // get_NumEncryptCerts belong to the unwrap results and remain.
    m_encryptCerts.removeAllObjects();
}

// =============================================================================================
// Converting to multipart

bool ClsMime::convertToMultipart(bool alternative)
{
    // The part object itself becomes the multipart, and its old content moves into a new child. A
    // text/plain part with a Subject field ends as a multipart that carries the Subject and has
    // one text/plain child. Without a part nothing is done and the result is still true.
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return true;
    pl.structure();
    // The fields other than the content fields stay on the part, in their order.
    ExtPtrArraySb names, values;
    // The arrays own their strings and free them on every way out. They run in parallel: entry i
    // of names belongs to entry i of values.
    names.m_ownsObjects = true;
    values.m_ownsObjects = true;
    int n = part->getNumHeaderFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name, value;
        part->getHeaderFieldName(i, name);
        // These three describe the body, so they are not saved. They stay on the part until its
        // text is taken and thereby travel with the old content into the child.
        if (name.equalsIgnoreCase("Content-Type") || name.equalsIgnoreCase("Content-Disposition") ||
            name.equalsIgnoreCase("Content-Transfer-Encoding"))
            continue;
        part->getHeaderFieldValue(i, false, value);
        names.appendString(name.getString());
        values.appendString(value.getString());
    }
    // Removed before the text is taken, or the child would repeat the message's fields. A name
    // that occurs twice is listed twice; the first pass removes all its fields and the second
    // finds none, while both values are kept in the array.
    for (int i = 0; i < names.getSize(); ++i)
        part->removeHeaderField(names.strAt(i), true, m_log);

    DataBuffer content;
    // Must run between the removal above and clear() below, since this copy is the only place the
    // old body survives.
    part->getMimeTextDb(content, false, m_log);
    part->clear();
    if (alternative)
        part->newMultipartAlternative(m_log);
    else
        part->newMultipartMixed(m_log);

    MimeMessage2 *e = MimeMessage2::createNewObject();
    if (!e)
        return true;
    e->loadMimeCompleteDb(content, m_log);
    for (int i = 0; i < names.getSize(); ++i)
        part->addHeaderFieldUtf8(names.strAt(i), values.strAt(i), true, m_log);
    // The multipart call created Content-Type before the saved fields were added, so it is moved
    // below them.
    part->moveHeaderToBottom("Content-Type");
    // Once added, the child belongs to the part; it is deleted here only when the part did not
    // take it.
    if (!part->addPart(e))
        delete e;
    return true;
}

bool ClsMime::ConvertToMultipartMixed()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToMultipartMixed");
    return convertToMultipart(false);
}

bool ClsMime::ConvertToMultipartAlt()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToMultipartAlt");
    return convertToMultipart(true);
}

// =============================================================================================
// Parts to files

ClsStringArray *ClsMime::ExtractPartsToFiles(XString &dirPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractPartsToFiles");
    m_log.LogDataX("dirPath", dirPath);
    ClsStringArray *list = ClsStringArray::createNewCls();
    if (!list)
        return nullptr;
    // Set before the paths are appended, so a path that occurs more than once is listed once.
    list->put_Unique(true);
    ExtPtrArraySb paths;
    paths.m_ownsObjects = true;
    // Stays false when there is no part, so that case also ends in a null result.
    bool ok = false;
    {
        // The lock covers the writing of the files, because the part's content is read during it,
        // and is released before the list is filled.
        PartLock pl(*this);
        if (pl.part())
            ok = pl.part()->extractPartsToFiles(paths, dirPath.getUtf8(), m_log);
    }
    for (int i = 0; i < paths.getSize(); ++i)
        list->appendUtf8(paths.strAt(i));
    logSuccessFailure(ok);
    if (!ok) {
        // The list is returned only on success and then passes to the caller; on failure it is
        // released here.
        list->deleteSelf();
        return nullptr;
    }
    return list;
}

} // namespace velmora
