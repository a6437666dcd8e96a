// ClsEmail: the analysis members. Language guesses the language family from the charset and
// the scripts of the subject and body characters; ComputeGlobalKey and ComputeGlobalKey2 give
// an MD5 digest of the identifying header fields (the same message fetched twice gets the same
// key); GetLinkedDomains lists the scheme and host of every link of the bodies; UnSpamify
// cleans the HTML body.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/ClsStringArray.h"
#include "crypto/Hash.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "email/EmailHtml.h"
#include "encoding/HtmlHelp.h"
#include "encoding/UnicodeInfo.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

// Drops the bytes of s that occur in chars. A NUL byte is kept by its own test, because strchr
// also finds the terminator of chars and would otherwise report a match.
void removeChars(StringBuffer &s, const char *chars)
{
    StringBuffer out;
    const char *p = s.getString();
    for (unsigned i = 0; i < s.getSize(); ++i)
        if (!strchr(chars, p[i]) || !p[i])
            out.appendChar(p[i]);
    s.takeSb(out);
}

// The script counts of UTF-8 text.
void countScripts(const StringBuffer &utf8, int counts[UnicodeInfo::kNumCounters])
{
    XString x;
    x.appendSbUtf8(utf8);
    DataBuffer u16;
    x.getUtf16_xe(false, u16);
    UnicodeInfo ui;
    // The length passed is in 16-bit units, hence the byte size halved.
    ui.ExamineUnicode(u16.getData2(), (int)(u16.getSize() / 2), nullptr);
    for (int i = 0; i < UnicodeInfo::kNumCounters; ++i)
        counts[i] = ui.GetCount(i);
}

// Indexed by counter number minus 12, so the order must follow counters 12 to 25: counter 17 reads
// entry 5, tamil.
const char *const kScriptNames[] = {"devanagari", "bengali", "gurmukhi", "gujarati", "oriya",
                                    "tamil",      "teluga",  "kannada",  "malayalam", "sinhala",
                                    "lao",        "tibetan", "myanmar",  "georgian"};

// The vote of steps 6 and 7 over one set of counts; null when it decides nothing.
const char *vote(const int *c, int top, int step, int centralBelow, int &returnPoint, int base)
{
    struct Cat {
        int index;
        const char *name;
    };
    // The order is the tie-break: when several counters exceed the same threshold, the earliest
    // entry wins.
    static const Cat kOrder[] = {{11, "vietnamese"}, {8, "russian"}, {9, "central"}, {4, "japanese"}, {3, "arabic"},
                                 {2, "hebrew"},      {1, "greek"},   {5, "korean"},  {7, "thai"},     {6, "chinese"}};
    bool any = false;
    for (const Cat &k : kOrder)
        if (c[k.index] > 0)
            any = true;
    if (any) {
        // The threshold falls from top until some counter exceeds it, so larger counts win only as
        // finely as step allows. With top 250 and step 10, Greek 38 and Russian 31 both first pass
        // at 30, and Russian wins by order. Both callers use a top divisible by step, so the loop
        // reaches 0 and a nonzero counter is always found.
        for (int t = top; t >= 0; t -= step) {
            for (int i = 0; i < (int)(sizeof kOrder / sizeof kOrder[0]); ++i) {
                const Cat &k = kOrder[i];
                if (c[k.index] <= t)
                    continue;
                returnPoint = base + i;
                // Counter 9 is confirmed against counter 11. In the subject vote (limit 2), counts
                // of 6 and 3 select counter 9 at threshold 5, but 3 is not below 2, so the answer
                // is vietnamese.
                if (k.index == 9)
                    return c[11] < centralBelow ? "central" : "vietnamese";
                return k.name;
            }
        }
        return nullptr;
    }
    // Reached only when counters 1 to 11 are all zero. The lowest-numbered nonzero counter wins,
    // whatever the sizes of the others.
    for (int i = 12; i <= 25; ++i)
        if (c[i] > 0) {
            returnPoint = base + 20 + i;
            return kScriptNames[i - 12];
        }
    return nullptr;
}

} // namespace

void ClsEmail::get_Language(XString &out)
{
    // The macro also provides the log used further down, so it has to stay ahead of every use.
    VM_EMAIL_CALL("Language");
    out.clear();
    if (!m_email || !m_email->isValidEmail()) {
        out.appendUtf8("unknown");
        return;
    }
    StringBuffer cs(m_email->get_charset_name());
    cs.toLowerCase();
    // Together with the lower-casing this lets one spelling serve the tests below: Shift_JIS
    // becomes shift-jis and matches the jis ending.
    cs.replaceCharAnsi('_', '-');
    log.LogDataSb("charset", cs);
    int rp = 0;
    const char *result = nullptr;
    // These charsets settle the answer at once; neither subject nor bodies are read.
    if (cs.equals("windows-1252") || cs.equals("iso-8859-1") || cs.equals("us-ascii")) {
        rp = 1;
        result = "latin1";
    }
    int S[UnicodeInfo::kNumCounters] = {0}, B[UnicodeInfo::kNumCounters] = {0};
    if (!result) {
        StringBuffer subject, body, part;
        m_email->getSubjectUtf8(subject);
        // Separators go before counting so that they do not weigh in the counters, notably counter
        // 0, which the half test below compares against.
        removeChars(subject, " :./;-,");
        if (m_email->hasPlainTextBody() && m_email->getPlainTextBodyUtf8(part)) {
            body.append(part);
            body.appendChar(' ');
        }
        part.clear();
        // Plain and HTML bodies are counted together, so text present in both forms counts twice.
        // Markup is stripped first to keep tag names out of the counts.
        if (m_email->hasHtmlBody() && m_email->getHtmlBodyUtf8(part)) {
            _vmHtmlHelp::StripHtml(part);
            body.append(part);
        }
        removeChars(body, "\t\r \n:./;-,");
        countScripts(subject, S);
        countScripts(body, B);

        // Charset hints: a confirmed hint decides.
        auto hinted = [&](int cat) { return S[cat] > 0 || 2 * B[cat] > B[0]; };
        if ((cs.equals("windows-1250") || cs.equals("iso-8859-2")) && (S[9] > 0 || B[9] > 0))
            rp = 2, result = "central";
        else if (cs.equals("windows-1254") || cs.equals("iso-8859-9"))
            rp = 3, result = "turkish";
        else if (cs.equals("windows-1257") || cs.equals("iso-8859-4"))
            rp = 4, result = "baltic";
        else if (cs.equals("windows-1258"))
            rp = 5, result = "vietnamese";
        else if ((cs.equals("windows-1251") || cs.equals("iso-8859-5") || cs.beginsWith("koi")) && hinted(8))
            rp = 6, result = "russian";
        else if ((cs.equals("windows-1253") || cs.equals("iso-8859-7")) && hinted(1))
            rp = 7, result = "greek";
        else if ((cs.equals("windows-1255") || cs.equals("iso-8859-8")) && hinted(2))
            rp = 8, result = "hebrew";
        else if ((cs.equals("windows-1256") || cs.equals("iso-8859-6")) && hinted(3))
            rp = 9, result = "arabic";
        else if (cs.equals("windows-874") && hinted(7))
            rp = 10, result = "thai";
        else if ((cs.endsWith("jis") || cs.endsWith("jp")) && hinted(4))
            rp = 11, result = "japanese";
        else if ((cs.beginsWith("ks-c") || cs.endsWith("-kr")) && hinted(5))
            rp = 12, result = "korean";
        else if ((cs.equals("big5") || cs.beginsWith("gb") || cs.endsWith("-cn")) && hinted(6))
            rp = 13, result = "chinese";
    }
    // The subject outranks the body: a single Greek letter in it decides, even over a long Russian
    // body, which is consulted only when the subject vote returns null.
    if (!result)
        result = vote(S, 25, 1, 2, rp, 100);
    if (!result)
        result = vote(B, 250, 10, 11, rp, 200);
    if (!result) {
        rp = 300;
        result = "latin1";
    }
    // Tells which rule decided: 1 to 13 for the charset, from 100 for the subject, from 200 for
    // the body, 300 for the fallback.
    log.LogDataLong("returnPoint", rp);
    out.appendUtf8(result);
}

namespace {

bool globalKey(const StringBuffer &data, XString &encoding, bool fold, XString &out)
{
    unsigned char md5[16];
    _vmHash::doHash(data.getString(), data.getSize(), HashAlg::kMd5, md5);
    unsigned n = 16;
    // Folding XORs the upper eight bytes into the lower eight, so every digest byte still affects
    // the shorter key. In hex that is 16 digits instead of 32.
    if (fold) {
        for (int i = 0; i < 8; ++i)
            md5[i] ^= md5[i + 8];
        n = 8;
    }
    StringBuffer enc;
    DataBuffer::encodeDB2(encoding.getUtf8(), md5, n, enc);
    out.clear();
    return out.appendSbUtf8(enc);
}

} // namespace

bool ClsEmail::ComputeGlobalKey(XString &encoding, bool fold, XString &out)
{
    VM_EMAIL_CALL("ComputeGlobalKey");
    StringBuffer data;
    if (m_email && m_email->isValidEmail()) {
        // Values are joined in this order with no separator, and an absent field adds nothing.
        // Changing the list or its order changes every key, so keys stored earlier would no longer
        // match.
        for (const char *f : {"Message-ID", "Subject", "From", "Date", "To"}) {
            StringBuffer v;
            if (m_email->getHeaderFieldUtf8(f, v))
                data.append(v);
        }
    }
    data.removeCharOccurances('|');
    // Without a valid e-mail the digest is that of empty data, and the call still returns true.
    globalKey(data, encoding, fold, out);
    return true;
}

bool ClsEmail::ComputeGlobalKey2(XString &encoding, bool fold, XString &out)
{
    VM_EMAIL_CALL("ComputeGlobalKey2");
    StringBuffer data;
    // Each part ends in CRLF even when its field is absent, so a missing value cannot shift the
    // next one into its place. The recipients come last, without a CRLF.
    if (m_email && m_email->isValidEmail()) {
        StringBuffer v;
        m_email->getHeaderFieldUtf8("Message-ID", v);
        data.append(v);
        data.append("\r\n");
        v.clear();
        m_email->getHeaderFieldUtf8("Subject", v);
        v.trim2();
        StringBuffer sub;
        bool space = false;
        // Tabs and line breaks become spaces and runs shrink to one, so a subject folded
        // differently in transit hashes alike. Letter case is kept, unlike in the addresses.
        for (const char *p = v.getString(); *p; ++p) {
            char c = (*p == '\t' || *p == '\r' || *p == '\n') ? ' ' : *p;
            if (c == ' ' && space)
                continue;
            space = c == ' ';
            sub.appendChar(c);
        }
        data.append(sub);
        data.append("\r\n");
        v.clear();
        m_email->getFromAddrUtf8(v);
        v.toLowerCase();
        data.append(v);
        data.append("\r\n");
        v.clear();
        m_email->getHeaderFieldUtf8("Date", v);
        v.trim2();
        data.append(v);
        data.append("\r\n");
        // Recipients of kinds 1 and 2 share one list, lower-cased, without duplicates and sorted,
        // so neither their order nor the field naming them affects the key: B, a, b gives a,b.
        std::vector<std::string> addrs;
        for (int kind = 1; kind <= 2; ++kind) {
            int n = m_email->getNumRecipients(kind);
            for (int i = 0; i < n; ++i) {
                StringBuffer a;
                m_email->getRecipientAddrUtf8(kind, i, a);
                a.toLowerCase();
                std::string s(a.getString(), a.getSize());
                if (std::find(addrs.begin(), addrs.end(), s) == addrs.end())
                    addrs.push_back(s);
            }
        }
        std::sort(addrs.begin(), addrs.end());
        for (size_t i = 0; i < addrs.size(); ++i) {
            if (i)
                data.appendChar(',');
            data.append(addrs[i].c_str());
        }
    }
    log.LogDataSb("dataToHash", data);
    log.LogDataBool("bFold", fold);
    globalKey(data, encoding, fold, out);
    return true;
}

ClsStringArray *ClsEmail::GetLinkedDomains()
{
    VM_EMAIL_CALL("GetLinkedDomains");
    ClsStringArray *list = ClsStringArray::createNewCls();
    if (!list)
        return nullptr;
    // Set before filling, so that a domain linked repeatedly is listed once.
    list->put_Unique(true);
    if (m_email && m_email->isValidEmail()) {
        ExtPtrArraySb links;
        // Makes links delete its strings when it leaves scope.
        links.m_ownsObjects = true;
        _vmHtml::captureHyperlinkUrls(*m_email, links);
        for (int i = 0; i < links.getSize(); ++i)
            list->appendAnsi(links.strAt(i));
    }
    // Without a valid e-mail the caller gets an empty list; null means the list could not be
    // created.
    return list;
}

void ClsEmail::UnSpamify()
{
    VM_EMAIL_CALL("UnSpamify");
    // Works on the tree in place; without a valid e-mail nothing happens.
    if (m_email && m_email->isValidEmail())
        _vmHtml::unSpamify(*m_email, log);
}

} // namespace velmora
