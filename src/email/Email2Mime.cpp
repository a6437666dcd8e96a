// E-mail model: the MIME writer (see Email2.h).
#include "email/Email2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"

namespace velmora {

void Email2::dotStuff(const char *data, unsigned len, bool atLineStart, StringBuffer &out)
{
    // A line that begins with "." gets one more, the body's first line included: an
    // unstuffed leading dot would be eaten by the receiver, and a lone "." would end the
    // DATA early.
    bool lineStart = atLineStart;
    unsigned runStart = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (lineStart && data[i] == '.') {
            out.appendN(data + runStart, i - runStart);
            out.appendChar('.');
            runStart = i;
        }
        lineStart = data[i] == '\n';
    }
    out.appendN(data + runStart, len - runStart);
}

bool Email2::getEncodedBody(const DataBuffer &body, StringBuffer &out, bool isTextPart, bool dotStuffing,
                            LogBase &log)
{
    LogContextExitor ctx(log, "getEncodedBody", log.m_verboseLogging);
    ContentCoding coder;
    StringBuffer encoded;
    if (m_encoding.equalsIgnoreCase("base64")) {
        // The base64 alphabet holds no ".", so there is nothing to stuff.
        return coder.encodeBase64(body.getData2(), body.getSize(), out);
    }
    if (m_encoding.equalsIgnoreCase("quoted-printable")) {
        if (!coder.encodeQuotedPrintable(body.getData2(), body.getSize(), encoded))
            return false;
    } else {
        encoded.appendN((const char *)body.getData2(), body.getSize());
        if (isTextPart && (body.containsChar('\n') || body.containsChar('\r')))
            encoded.toCRLF();
    }
    if (dotStuffing)
        dotStuff(encoded.getString(), encoded.getSize(), true, out);
    else
        out.append(encoded);
    return true;
}

bool Email2::assembleMimeBody2(StringBuffer &out, bool dotStuffing, const char *excludedPrefix, LogBase &log,
                               int depth, bool eightBitToQp, bool contentFieldsOnly)
{
    return assemble(out, nullptr, nullptr, dotStuffing, excludedPrefix, log, depth, eightBitToQp,
                    contentFieldsOnly);
}

bool Email2::writeMimeToOutput(_vmOutput &output, _vmIoParams &io, bool dotStuffing, const char *excludedPrefix,
                               LogBase &log)
{
    StringBuffer pending;
    if (!assemble(pending, &output, &io, dotStuffing, excludedPrefix, log, 0, false, false))
        return false;
    return output.writeSb(pending, io, log);
}

// Hands what is pending to the output (when writing to one), so that no more than one part's
// text is held at a time.
static bool flushPending(StringBuffer &out, _vmOutput *output, _vmIoParams *io, LogBase &log)
{
    if (!output || out.getSize() == 0)
        return true;
    bool ok = output->writeSb(out, *io, log);
    out.clear();
    return ok;
}

bool Email2::assemble(StringBuffer &out, _vmOutput *output, _vmIoParams *io, bool dotStuffing,
                      const char *excludedPrefix, LogBase &log, int depth, bool eightBitToQp, bool contentFieldsOnly)
{
    if (!isValidEmail() || depth > 64)
        return false;
    LogContextExitor ctx(log, "assembleMimeBody", log.m_verboseLogging);
    if (log.m_verboseLogging) {
        log.LogData("contentType", m_contentType.m_mediaType.getString());
        log.LogData("contentTransferEncoding", m_encoding.getString());
    }
    bool isRfc822 = m_contentType.m_mediaType.equals("message/rfc822");
    bool isAttach = isStrictAttachment(nullptr) || isNotAlternativeBody();

    // 8bit to quoted-printable, never inside an attached message.
    bool qpBelow = eightBitToQp && !isRfc822;
    if (qpBelow) {
        StringBuffer cte;
        if (m_header.getMimeFieldUtf8("Content-Transfer-Encoding", cte) && cte.equalsIgnoreCase("8bit"))
            setContentEncodingNonRecursive("quoted-printable", log);
    }

    // A bare 8-bit text leaf gets a type and a safe encoding.
    int cp = get_charset_codepage();
    const StringBuffer &mt = m_contentType.m_mediaType;
    if (!m_disposition.equalsIgnoreCase("attachment") && (mt.getSize() == 0 || cp == 0) && getNumParts() == 0 &&
        (mt.getSize() == 0 || mt.containsSubstringNoCase("text/")) && !m_body.is7bit(0) &&
        !m_body.containsChar('\0')) {
        if (mt.getSize() == 0)
            setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        if (m_encoding.getSize() == 0)
            setContentEncodingNonRecursive("quoted-printable", log);
    }
    if (isMultipartAlternative())
        m_header.removeMimeField("Content-Transfer-Encoding", true);
    if (mt.getSize())
        refreshContentTypeHeader(log);

    // The body in the charset it is declared in.
    DataBuffer converted;
    const DataBuffer *body = &m_body;
    bool isText = mt.beginsWithIgnoreCase("text/");
    int headerCp = cp;
    if (getNumParts() == 0 && !isAttach && isText && cp != 0 && cp != 65001 && cp != 20127) {
        EncodingConvert conv;
        LogNull quiet;
        if (conv.EncConvert(65001, cp, m_body.getData2(), m_body.getSize(), converted, quiet) &&
            !conv.hadError()) {
            body = &converted;
            if (mt.beginsWithIgnoreCase("text/html") && cp != 1200 && cp != 1201) {
                // The meta tag must name the charset the bytes are now in.
                LogContextExitor meta(log, "processHtmlMeta", log.m_verboseLogging);
                StringBuffer declared;
                unsigned a = 0, b = 0;
                findHtmlMetaCharset((const char *)converted.getData2(), converted.getSize(), declared, a, b);
                if (!declared.equalsIgnoreCase(get_charset_name()))
                    setHtmlMetaCharset(converted, get_charset_name());
            }
        } else {
            // Written as UTF-8 and declared so; the e-mail's charset stays as it is.
            body = &m_body;
            headerCp = 65001;
            _vmCharset utf8;
            utf8.setByCodePage(65001);
            StringBuffer value;
            m_contentType.buildMimeHeaderValue(value, utf8, true, true, log);
            m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
        }
    }

    StringBuffer header;
    if (!m_header.getMimeHeader(header, excludedPrefix, headerCp, contentFieldsOnly, log))
        return false;
    header.trimTrailingCRLFs();
    out.append(header);
    out.append("\r\n\r\n");

    int n = m_subParts.getSize();
    if (n > 0 || isMultipart()) {
        const StringBuffer &boundary = m_contentType.m_boundary;
        for (int i = 0; i < n; ++i) {
            Email2 *c = getPart(i);
            if (!c)
                continue;
            out.append("--");
            out.append(boundary);
            out.append("\r\n");
            if (!flushPending(out, output, io, log)) {
                log.DbgLogInfo("Failed to write boundary to output.");
                return false;
            }
            if (!c->assemble(out, output, io, dotStuffing, excludedPrefix, log, depth + 1, qpBelow, false))
                return false;
            out.append("\r\n");
        }
        out.append("--");
        out.append(boundary);
        out.append("--\r\n");
        return flushPending(out, output, io, log);
    }
    return getEncodedBody(*body, out, isText && !isAttach, dotStuffing, log) && flushPending(out, output, io, log);
}

bool Email2::getMimeSb3(StringBuffer &out, const char *excludedPrefix, LogBase &log)
{
    if (!isValidEmail())
        return false;
    safeguardBodies(log);
    return assembleMimeBody2(out, false, excludedPrefix, log, 0, false, false);
}

bool Email2::getMimeBodyEncodedUtf8(StringBuffer &out, LogBase &log)
{
    if (!isValidEmail())
        return false;
    ContentCoding coder;
    (void)log;
    if (m_encoding.equalsIgnoreCase("base64") || (!m_encoding.equalsIgnoreCase("quoted-printable") &&
                                                  m_body.containsChar('\0')))
        return coder.encodeBase64(m_body.getData2(), m_body.getSize(), out);
    if (m_encoding.equalsIgnoreCase("quoted-printable"))
        return coder.encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), out);
    return out.appendN((const char *)m_body.getData2(), m_body.getSize());
}

} // namespace velmora
