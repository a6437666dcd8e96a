// Request parameters and bodies (see HttpRequestData.h).
#include "http/HttpRequestData.h"

#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "http/HttpRequestBuilder.h"
#include "mime/ContentType.h"
#include "system/FileSys.h"
#include "xml/ClsXml.h"

#include <string.h>

#include <new>

namespace velmora {

namespace {

// The code page of a charset name for conversion from UTF-8; 0 means no conversion.
int targetCodePage(const char *charset)
{
    StringBuffer cs(charset ? charset : "");
    cs.trim2();
    cs.toLowerCase();
    if (cs.getSize() == 0 || cs.equals("utf-8"))
        return 0;
    int cp = CharsetNaming::GetCodePage(cs);
    return cp == 65001 ? 0 : cp;
}

void convertUtf8(const unsigned char *p, unsigned n, int cp, DataBuffer &out, LogBase &log)
{
    if (cp == 0 || n == 0) {
        out.append(p, n);
        return;
    }
    EncodingConvert ec;
    DataBuffer conv;
    if (ec.EncConvert(65001, cp, p, n, conv, log))
        out.append(conv.getData2(), conv.getSize());
    else
        out.append(p, n);
}

void convertText(const char *text, int cp, StringBuffer &out, LogBase &log)
{
    DataBuffer d;
    convertUtf8((const unsigned char *)text, (unsigned)strlen(text), cp, d, log);
    out.appendN((const char *)d.getData2(), d.getSize());
}

} // namespace

void escapeFormDataName(const char *text, StringBuffer &out)
{
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '"')
            out.append("%22");
        else if (*p == '\r')
            out.append("%0D");
        else if (*p == '\n')
            out.append("%0A");
        else
            out.appendChar(*p);
    }
}

// ---- HttpRequestItem ----

HttpRequestItem::HttpRequestItem() : m_stream(false), m_strUtf8(false), m_nameOnly(false)
{
    m_subHeader.m_control.m_httpHeader = true;
}

HttpRequestItem::~HttpRequestItem() {}

HttpRequestItem *HttpRequestItem::createNewObject() { return new (std::nothrow) HttpRequestItem(); }

long long HttpRequestItem::getDataSize64(bool &ok) const
{
    ok = true;
    if (m_stream && m_filename.getSize()) {
        long long n = FileSys::fileSizeUtf8_64(m_filename.getString(), nullptr, ok);
        return ok ? n : 0;
    }
    return m_data.getSize();
}

bool HttpRequestItem::getValueBytes(DataBuffer &out, LogBase &log) const
{
    if (m_stream && m_filename.getSize()) {
        DataBuffer d;
        if (!d.loadFileUtf8(m_filename.getString(), &log)) {
            log.LogError("Failed to load HTTP item data from file.");
            return false;
        }
        return out.append(d.getData2(), d.getSize());
    }
    return out.append(m_data.getData2(), m_data.getSize());
}

bool HttpRequestItem::getHttpItemTextBody(const char *charset, DataBuffer &out, LogBase &log)
{
    if (!m_strUtf8)
        return false;
    DataBuffer v;
    if (!getValueBytes(v, log))
        return false;
    convertUtf8(v.getData2(), v.getSize(), targetCodePage(charset), out, log);
    return true;
}

// ---- HttpRequestData ----

HttpRequestData::HttpRequestData() : m_fileOffset(0), m_fileChunkSize(0), m_mpLength(0)
{
    m_entries.setOwnsObjects(true);
}

HttpRequestData::~HttpRequestData() { m_entries.removeAllObjects(); }

bool HttpRequestData::addRequestItem(HttpRequestItem *item)
{
    if (!item)
        return false;
    if (!m_entries.appendPtr(item)) {
        VelmoraObject::deleteObject(item);
        return false;
    }
    return true;
}

bool HttpRequestData::addRequestParamUtf8(const StringBuffer &name, const StringBuffer &value, bool nameOnly)
{
    HttpRequestItem *it = HttpRequestItem::createNewObject();
    if (!it)
        return false;
    it->m_name.setString(name);
    it->m_data.append(value.getString(), value.getSize());
    it->m_strUtf8 = true;
    it->m_nameOnly = nameOnly;
    return addRequestItem(it);
}

void HttpRequestData::removeAllParams() { m_entries.removeAllObjects(); }

HttpRequestItem *HttpRequestData::getHttpRequestItem(int index) const
{
    return (HttpRequestItem *)m_entries.elementAt(index);
}

bool HttpRequestData::removeRequestParamUtf8(const char *name)
{
    for (int i = 0; i < m_entries.getSize(); ++i) {
        HttpRequestItem *it = getHttpRequestItem(i);
        if (it && it->m_name.equals(name ? name : "")) {
            VelmoraObject::deleteObject(m_entries.removeAt(i));
            return true;
        }
    }
    return false;
}

bool HttpRequestData::getParamByNameUtf8(const char *name, StringBuffer &out, LogBase &log) const
{
    for (int i = 0; i < m_entries.getSize(); ++i) {
        HttpRequestItem *it = getHttpRequestItem(i);
        if (!it)
            break;
        if (it->m_name.equalsIgnoreCase(name ? name : "")) {
            DataBuffer v;
            bool ok = it->getValueBytes(v, log);
            out.appendN((const char *)v.getData2(), v.getSize());
            return ok;
        }
    }
    return false;
}

bool HttpRequestData::setSubHeaderFieldUtf8(int index, const char *name, const char *value, bool keepEmpty,
                                            LogBase &log)
{
    if (index < 0 || index > 1000 || !name)
        return false;
    HttpRequestItem *it = getHttpRequestItem(index);
    if (!it) {
        log.LogError("No HTTP request part at the specified index.");
        return false;
    }
    const char *v = value ? value : "";
    if (keepEmpty && !*v)
        it->m_subHeader.replaceMimeFieldUtf8_a(name, v, false, true, log);
    else
        it->m_subHeader.replaceMimeFieldUtf8(name, v, log);
    return true;
}

void HttpRequestData::entriesAsText(StringBuffer &out, const char *charset, bool formEncoded)
{
    LogNull log;
    int cp = targetCodePage(charset);
    StringBuffer text;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        HttpRequestItem *it = getHttpRequestItem(i);
        if (!it || it->m_name.getSize() == 0)
            continue;
        StringBuffer name;
        convertText(it->m_name.getString(), cp, name, log);
        DataBuffer v, value;
        it->getValueBytes(v, log);
        convertUtf8(v.getData2(), v.getSize(), cp, value, log);
        if (formEncoded) {
            HttpRequestBuilder::appendFormPair(text, name.getString(), (const char *)value.getData2(),
                                               value.getSize(), it->m_nameOnly);
        } else {
            if (text.getSize())
                text.appendChar('&');
            text.append(name);
            text.appendChar('=');
            text.appendN((const char *)value.getData2(), value.getSize());
        }
    }
    out.append(text);
    m_encodedText.setString(text);
}

void HttpRequestData::getEncodedData2(StringBuffer &out, const char *charset) { entriesAsText(out, charset, true); }

void HttpRequestData::getNameValueData(StringBuffer &out, const char *charset) { entriesAsText(out, charset, false); }

bool HttpRequestData::genMultipartFormData(const char *charset, const char *boundary, DataBuffer *output,
                                           LogBase &log)
{
    LogContextExitor ctx(log, "genMultipartFormData", log.m_verboseLogging);
    long long counted = m_mpLength;
    m_mpLength = 0;
    if (m_entries.getSize() == 0) {
        m_mpLength = m_altBody.getSize();
        return true;
    }
    if (charset)
        m_mpCharset.setString(charset);
    if (boundary)
        m_mpBoundary.setString(boundary);
    StringBuffer cs(m_mpCharset);
    cs.trim2();
    cs.toLowerCase();
    int cp = cs.getSize() ? CharsetNaming::GetCodePage(cs) : 65001;
    bool utf8Names = cp == 0 || cp == 65001 || cp == 20127 || cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001;
    bool upsBinary = false;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        HttpRequestItem *it = getHttpRequestItem(i);
        if (it && it->m_contentType.equals("application/x-ups-binary"))
            upsBinary = true;
    }
    long long total = 0;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        HttpRequestItem *it = getHttpRequestItem(i);
        if (!it)
            continue;
        StringBuffer hdr("--");
        hdr.append(m_mpBoundary);
        hdr.append("\r\n");
        if (!it->m_subHeader.hasField("Content-Disposition")) {
            hdr.append("Content-Disposition: form-data");
            if (it->m_name.getSize()) {
                StringBuffer n;
                if (utf8Names)
                    n.append(it->m_name);
                else
                    convertText(it->m_name.getString(), cp, n, log);
                hdr.append("; name=\"");
                escapeFormDataName(n.getString(), hdr);
                hdr.appendChar('"');
            }
            if (it->m_filename.getSize()) {
                StringBuffer f(it->m_filename);
                f.stripDirectory();
                StringBuffer fn;
                if (utf8Names)
                    fn.append(f);
                else
                    convertText(f.getString(), cp, fn, log);
                hdr.append("; filename=\"");
                escapeFormDataName(fn.getString(), hdr);
                hdr.appendChar('"');
            }
            hdr.append("\r\n");
        }
        if (it->m_contentType.getSize()) {
            hdr.append("Content-Type: ");
            hdr.append(it->m_contentType);
            hdr.append("\r\n");
        } else if (it->m_filename.getSize()) {
            const char *dot = strrchr(it->m_filename.getString(), '.');
            hdr.append("Content-Type: ");
            hdr.append(dot ? vmExtensionToContentType(dot + 1) : "application/octet-stream");
            hdr.append("\r\n");
        }
        if (it->m_subHeader.getNumFields()) {
            StringBuffer sub;
            it->m_subHeader.getMimeHeaderHttp2(sub, 65001, true, true, true, true, false, false, log);
            hdr.append(sub);
        }
        DataBuffer text;
        bool isText = it->m_strUtf8;
        if (isText && !it->getHttpItemTextBody(m_mpCharset.getString(), text, log)) {
            log.LogError("Failed to load HTTP item data from file.");
            return false;
        }
        long long contentLen = 0;
        if (isText) {
            contentLen = text.getSize();
        } else {
            bool ok = true;
            contentLen = it->getDataSize64(ok);
            if (!ok) {
                log.LogError("Failed to get the size of an HTTP request part.");
                log.LogDataSb("filename", it->m_filename);
                return false;
            }
        }
        if (it->m_subHeader.hasField("Content-Length")) {
            hdr.append("Content-Length: ");
            hdr.appendInt64(contentLen);
            hdr.append("\r\n");
        }
        hdr.append("\r\n");
        if (upsBinary) {
            hdr.replaceFirstOccurance("Content-Length", "Content-length", false);
            hdr.replaceFirstOccurance("Content-Type", "Content-type", false);
        }
        total += hdr.getSize();
        if (output && !output->append(hdr.getString(), hdr.getSize())) {
            log.LogError("Failed to send HTTP sub-header to output.");
            return false;
        }
        if (isText) {
            if (output && !output->append(text.getData2(), text.getSize())) {
                log.LogError("Failed to send HTTP item text body to output.");
                return false;
            }
            total += text.getSize();
        } else if (output) {
            DataBuffer v;
            if (!it->getValueBytes(v, log) || !output->append(v.getData2(), v.getSize())) {
                log.LogError("Failed to copy file data to output.");
                return false;
            }
            total += v.getSize();
        } else {
            total += contentLen;
        }
        total += 2;
        if (output && !output->append("\r\n", 2))
            return false;
    }
    StringBuffer closing("--");
    closing.append(m_mpBoundary);
    closing.append("--\r\n");
    total += closing.getSize();
    if (output && !output->append(closing.getString(), closing.getSize())) {
        log.LogError("Failed to send final boundary string to output.");
        return false;
    }
    m_mpLength = total;
    // The writing pass must send exactly what the counting pass declared.
    if (output && counted != 0 && counted != total) {
        log.LogError("The request body changed between counting and sending (a file grew or shrank).");
        return false;
    }
    return true;
}

long long HttpRequestData::computeRequestDataSize(int rqdType, LogBase &log)
{
    LogContextExitor ctx(log, "computeRequestDataSize", log.m_verboseLogging);
    auto fileSize = [&]() -> long long {
        if (m_fileChunkSize)
            return m_fileChunkSize;
        bool ok = true;
        long long n = FileSys::fileSizeUtf8_64(m_bodyFilePath.getString(), nullptr, ok);
        return ok ? n - m_fileOffset : -1;
    };
    switch (rqdType) {
    case 1:
    case 5:
        return genMultipartFormData(nullptr, nullptr, nullptr, log) ? m_mpLength : -1;
    case 2:
        return m_encodedText.getSize();
    case 3:
        return fileSize();
    case 4:
        return m_altBody.getSize();
    default:
        if (m_entries.getSize())
            return genMultipartFormData(nullptr, nullptr, nullptr, log) ? m_mpLength : -1;
        if (m_encodedText.getSize())
            return m_encodedText.getSize();
        if (m_altBody.getSize())
            return m_altBody.getSize();
        return m_bodyFilePath.getSize() ? fileSize() : 0;
    }
}

bool HttpRequestData::genRequestBody(int rqdType, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "genRequestBody", log.m_verboseLogging);
    switch (rqdType) {
    case 1:
    case 5:
        return genMultipartFormData(nullptr, nullptr, &out, log);
    case 2:
        return out.append(m_encodedText.getString(), m_encodedText.getSize());
    case 3: {
        if (m_fileOffset != 0 || m_fileChunkSize != 0) {
            bool ok = true;
            long long size = FileSys::fileSizeUtf8_64(m_bodyFilePath.getString(), nullptr, ok);
            long long n = m_fileChunkSize ? m_fileChunkSize : size - m_fileOffset;
            if (!ok || n <= 0 || n > 0xFFFFFFFFLL)
                return false;
            DataBuffer chunk;
            if (!chunk.loadFileChunk(m_bodyFilePath.getString(), m_fileOffset, (unsigned)n, log) ||
                (long long)chunk.getSize() != n) {
                log.LogError("The body file is shorter than the declared length.");
                return false;
            }
            return out.append(chunk.getData2(), chunk.getSize());
        }
        DataBuffer whole;
        if (!whole.loadFileUtf8(m_bodyFilePath.getString(), &log))
            return false;
        return out.append(whole.getData2(), whole.getSize());
    }
    case 4:
        return out.append(m_altBody.getData2(), m_altBody.getSize());
    default:
        return true;
    }
}

void HttpRequestData::reqDataToXml(ClsXml &node, LogBase &log)
{
    for (int i = 0; i < m_entries.getSize(); ++i) {
        HttpRequestItem *it = getHttpRequestItem(i);
        if (!it)
            continue;
        ClsXml *item = node.newChild("item", "", &log);
        if (!item)
            return;
        item->serializeSb("name", it->m_name);
        item->serializeSb("filename", it->m_filename);
        item->serializeSb("contentType", it->m_contentType);
        item->serializeDb("data", it->m_data);
        item->serializeBool("strUtf8", it->m_strUtf8);
        item->serializeBool("stream", it->m_stream);
        item->deleteSelf();
    }
}

void HttpRequestData::reqDataFromXml(ClsXml &node, LogBase &log)
{
    (void)log;
    int n = node.get_NumChildren();
    for (int i = 0; i < n; ++i) {
        ClsXml *child = node.getChild(i);
        if (!child)
            continue;
        HttpRequestItem *it = HttpRequestItem::createNewObject();
        if (!it) {
            child->deleteSelf();
            return;
        }
        child->unserializeSb("name", it->m_name);
        child->unserializeSb("filename", it->m_filename);
        child->unserializeSb("contentType", it->m_contentType);
        child->unserializeDb("data", it->m_data);
        child->unserializeBool("strUtf8", it->m_strUtf8);
        child->unserializeBool("stream", it->m_stream);
        child->deleteSelf();
        if (!addRequestItem(it))
            return;
    }
}

} // namespace velmora
