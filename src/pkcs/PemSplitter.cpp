#include "pkcs/PemSplitter.h"

#include <cstring>
#include <new>

#include "encoding/Base64.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

const unsigned kMaxLabel = 64;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// "-----BEGIN X-----" / "-----END X-----": true and the label when the line is one.
bool armourLine(const StringBuffer &line, const char *kind, StringBuffer &label)
{
    label.clear();
    StringBuffer pre;
    pre.append("-----");
    pre.append(kind);
    pre.appendChar(' ');
    const char *s = line.getString();
    unsigned n = line.getSize();
    if (!line.beginsWith(pre.getString()) || n < pre.getSize() + 5 || strcmp(s + n - 5, "-----") != 0)
        return false;
    label.appendN(s + pre.getSize(), n - pre.getSize() - 5);
    return true;
}

bool labelOk(const StringBuffer &label)
{
    if (label.getSize() == 0 || label.getSize() > kMaxLabel)
        return false;
    for (const char *p = label.getString(); *p; ++p)
        if ((unsigned char)*p < 0x20 || (unsigned char)*p > 0x7E)
            return false;
    return true;
}

// Strict base64: alphabet characters, then at most two '=' at the very end, a length that
// is a multiple of 4.
bool decodeBody(const StringBuffer &b64, DataBuffer &out)
{
    unsigned n = b64.getSize();
    const char *s = b64.getString();
    if (n == 0 || n % 4)
        return false;
    unsigned pad = 0;
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                     c == '/';
        if (c == '=') {
            ++pad;
        } else if (!alpha || pad) {
            return false;
        }
    }
    if (pad > 2)
        return false;
    unsigned char *p = out.getAppendPtr((unsigned)Base64::decodeRoom(n));
    if (!p)
        return false;
    size_t got = Base64::decode(s, n, p);
    out.addToSize((unsigned)got);
    return got > 0;
}

} // namespace

PemItem::PemItem() { m_der.setSecure(true); }

PemItem::~PemItem() { m_der.secureClear(); }

bool PemSplitter::splitPem(const char *text, unsigned n, ExtPtrArray &out, LogBase &log)
{
    const int startCount = out.getSize();
    SafeBagAttributes bag;
    StringBuffer keyAttrs, line, label, endLabel, b64, headers;
    bool inBag = false, inKeyAttrs = false, inBlock = false, inHeaders = false;
    const char *fault = nullptr;
    unsigned pos = 0;
    while (!fault && pos < (text ? n : 0)) {
        unsigned e = pos;
        while (e < n && text[e] != '\n')
            ++e;
        line.clear();
        line.appendN(text + pos, e - pos);
        pos = e + 1;
        while (line.getSize() && (line.lastChar() == '\r' || line.lastChar() == ' ' || line.lastChar() == '\t'))
            line.shorten(1);

        if (inBlock) {
            if (armourLine(line, "END", endLabel)) {
                if (!endLabel.equals(label)) {
                    fault = "PEM END line does not match its BEGIN line.";
                    break;
                }
                PemItem *item = new (std::nothrow) PemItem();
                if (!item || !decodeBody(b64, item->m_der)) {
                    delete item;
                    fault = "Invalid base64 in PEM body.";
                    break;
                }
                item->m_label.setString(label);
                item->m_headers.setString(headers);
                item->m_bagAttributes.copyFrom(bag);
                item->m_keyAttributes.setString(keyAttrs);
                if (!out.appendPtr(item)) {
                    delete item;
                    fault = "Out of memory.";
                    break;
                }
                bag.clear();
                keyAttrs.clear();
                inBlock = false;
                continue;
            }
            if (line.beginsWith("-----BEGIN ")) {
                fault = "PEM BEGIN line without END line.";
                break;
            }
            if (inHeaders) {
                if (line.getSize() == 0) {
                    if (headers.getSize())
                        inHeaders = false;
                    continue;
                }
                if (isSpace(line.charAt(0)) && headers.getSize()) {
                    line.trim2();
                    headers.shorten(1);
                    headers.append(line);
                    headers.appendChar('\n');
                    continue;
                }
                if (line.containsChar(':')) {
                    line.trim2();
                    headers.append(line);
                    headers.appendChar('\n');
                    continue;
                }
                inHeaders = false;
            }
            line.trim2();
            b64.append(line);
            continue;
        }

        StringBuffer trimmed;
        trimmed.append(line);
        trimmed.trim2();
        if (armourLine(line, "BEGIN", label)) {
            if (!labelOk(label)) {
                fault = "Invalid PEM label.";
                break;
            }
            inBlock = inHeaders = true;
            inBag = inKeyAttrs = false;
            b64.clear();
            headers.clear();
        } else if (line.beginsWith("Bag Attributes")) {
            bag.clear();
            inBag = !line.containsSubstring("<No Attributes>");
            inKeyAttrs = false;
        } else if (line.beginsWith("Key Attributes")) {
            keyAttrs.setString(line);
            keyAttrs.appendChar('\n');
            inKeyAttrs = !line.containsSubstring("<No Attributes>");
            inBag = false;
        } else if (line.getSize() && isSpace(line.charAt(0)) && trimmed.getSize() && inBag) {
            if (!bag.addPemAttributeLine(trimmed, log)) {
                fault = "Invalid bag attribute line.";
                break;
            }
        } else if (line.getSize() && isSpace(line.charAt(0)) && trimmed.getSize() && inKeyAttrs) {
            keyAttrs.append(line);
            keyAttrs.appendChar('\n');
        } else if (trimmed.getSize()) {
            inBag = inKeyAttrs = false;
        }
    }
    if (!fault && inBlock)
        fault = "PEM block has no END line.";
    if (!fault && out.getSize() == startCount)
        fault = "No PEM blocks found.";
    if (fault) {
        log.LogError(fault);
        while (out.getSize() > startCount)
            delete out.removeAt(out.getSize() - 1);
        return false;
    }
    return true;
}

bool PemSplitter::appendPem(const char *label, const StringBuffer &headers, const DataBuffer &der, StringBuffer &out)
{
    out.append("-----BEGIN ");
    out.append(label);
    out.append("-----\r\n");
    if (headers.getSize()) {
        out.append(headers);
        out.append("\r\n");
    }
    size_t len = Base64::encodedLenNoCrLf(der.getSize(), true);
    DataBuffer b64;
    char *p = (char *)b64.getAppendPtr((unsigned)len + 4);
    if (!p)
        return false;
    size_t got = Base64::encodeNoCrLf(der.getData2(), der.getSize(), p, false, true);
    for (size_t i = 0; i < got; i += 64) {
        out.appendN(p + i, (unsigned)(got - i < 64 ? got - i : 64));
        out.append("\r\n");
    }
    out.append("-----END ");
    out.append(label);
    return out.append("-----\r\n");
}

} // namespace velmora
