// HttpRequestData: what a request model can send as its body: an ordered list of entries
// (HttpRequestItem: text parameters and upload items), raw body bytes, or a body file. It
// writes the entries form-encoded, as plain name=value text, or as a multipart body, and
// computes the length that goes into Content-Length.
//
// Soundness rules:
//  - Form encoding encodes a name exactly as a value is encoded (a space in a name as "+"),
//    so "&", "=", "+" and "%" in a name never split or merge pairs.
//  - In a multipart part header, '"' is written %22, CR %0D and LF %0A in the name and the
//    file name (the HTML form rule), in the counting and the writing pass alike, so no name
//    adds header lines or parts.
//  - The counting pass that gives Content-Length fails the generation when it fails, and the
//    writing pass fails when it produced another number of bytes than counted (a file that
//    changed in between), so a connection is never left out of step with its declared length.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "mime/MimeHeader.h"

namespace velmora {

class ClsXml;
class LogBase;

class HttpRequestItem : public NonRefCountedObj {
public:
    HttpRequestItem();
    ~HttpRequestItem() override;
    static HttpRequestItem *createNewObject();

    // The file's size for a streamed item with a file name (ok false when unreadable),
    // otherwise the number of value bytes.
    long long getDataSize64(bool &ok) const;
    // The value of a text item converted from UTF-8 to the charset (empty or "utf-8": none).
    bool getHttpItemTextBody(const char *charset, DataBuffer &out, LogBase &log);
    // The value bytes, or the content of the streamed file.
    bool getValueBytes(DataBuffer &out, LogBase &log) const;

    DataBuffer m_data;
    StringBuffer m_name;         // UTF-8
    StringBuffer m_contentType;
    bool m_stream;
    StringBuffer m_filename;     // UTF-8; the file's path for a streamed item
    MimeHeader m_subHeader;
    bool m_strUtf8;
    bool m_nameOnly;
};

class HttpRequestData {
public:
    HttpRequestData();
    virtual ~HttpRequestData();
    HttpRequestData(const HttpRequestData &) = delete;
    HttpRequestData &operator=(const HttpRequestData &) = delete;

    bool addRequestParamUtf8(const StringBuffer &name, const StringBuffer &value, bool nameOnly);
    bool addRequestItem(HttpRequestItem *item);
    void removeAllParams();
    int getNumParams() const { return m_entries.getSize(); }
    HttpRequestItem *getHttpRequestItem(int index) const;
    bool removeRequestParamUtf8(const char *name);
    bool getParamByNameUtf8(const char *name, StringBuffer &out, LogBase &log) const;
    bool setSubHeaderFieldUtf8(int index, const char *name, const char *value, bool keepEmpty, LogBase &log);

    // Form encoding and plain name=value text, in the charset (empty or "utf-8": UTF-8);
    // both keep a copy as the encoded text.
    void getEncodedData2(StringBuffer &out, const char *charset);
    void getNameValueData(StringBuffer &out, const char *charset);

    // The multipart pass: with a null output it only counts. A null charset or boundary means
    // the remembered one. False (reason logged) for an unreadable item, or a written length
    // that differs from the counted one.
    bool genMultipartFormData(const char *charset, const char *boundary, DataBuffer *output, LogBase &log);
    long long getMultipartLength() const { return m_mpLength; }

    // The size of the body of a request-data type, for progress totals (the multipart size is
    // that of the counting pass, so it equals the declared length); -1 when a file cannot be
    // read.
    long long computeRequestDataSize(int rqdType, LogBase &log);
    // The body of a request-data type (1 to 5) into out.
    bool genRequestBody(int rqdType, DataBuffer &out, LogBase &log);

    void reqDataToXml(ClsXml &node, LogBase &log);
    void reqDataFromXml(ClsXml &node, LogBase &log);

    DataBuffer m_altBody;
    StringBuffer m_bodyFilePath;
    long long m_fileOffset;
    long long m_fileChunkSize;
    StringBuffer m_mpCharset;
    StringBuffer m_mpBoundary;
    StringBuffer m_encodedText;

private:
    void entriesAsText(StringBuffer &out, const char *charset, bool formEncoded);

    ExtPtrArray m_entries;
    long long m_mpLength;
};

// Name and file-name text of a multipart part header: '"' as %22, CR as %0D, LF as %0A.
void escapeFormDataName(const char *text, StringBuffer &out);

} // namespace velmora
