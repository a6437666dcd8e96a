// HttpControl: the per-request settings of the HTTP client that the MIME header reads when it
// writes the header of a simple request (MimeHeader::getHttpQuickRequestHdr). The HTTP client
// extends it with the rest of its request settings.
#pragma once

namespace velmora {

class HttpControl {
public:
    HttpControl() : m_allowGzip(true), m_keepContentTypeInSimpleRequest(false) {}
    virtual ~HttpControl() {}

    // "Accept-Encoding: gzip" is written when the request header has no Accept-Encoding
    // field; otherwise an empty Accept-Encoding line.
    bool getAllowGzip() const { return m_allowGzip; }
    void setAllowGzip(bool b) { m_allowGzip = b; }
    // A Content-Type field of the header is kept in a simple (body-less) request.
    bool getKeepContentTypeInSimpleRequest() const { return m_keepContentTypeInSimpleRequest; }
    void setKeepContentTypeInSimpleRequest(bool b) { m_keepContentTypeInSimpleRequest = b; }

private:
    bool m_allowGzip;
    bool m_keepContentTypeInSimpleRequest;
};

} // namespace velmora
