// HeaderFieldText: field lookup straight in raw header text (NUL-terminated, CR LF or LF line
// ends), as an HTTP proxy's CONNECT reply or a MIME header arrives. The socket layer reads the
// reply's Content-Length with it; the MIME header's field reading (MimeParser) is built on it.
//
// A field starts at the start of the text or right after a LF, and its name is compared
// without regard to ASCII case and must be followed directly by the colon.
#pragma once

namespace velmora {

class StringBuffer;

class HeaderFieldText {
public:
    // Start of the field named name at the start of text or after a LF, searched from 'from'
    // and, with a limit, only before it. Null for an empty name or when there is none.
    static const char *findField(const char *text, const char *from, const char *name, const char *limit);
    // End of the header: the first CRLF CRLF, else LF LF, else the end of the text.
    static const char *headerEnd(const char *text);
    // The value of the field starting at fieldStart: after the first colon (one space
    // skipped) up to and including the line end that is not followed by a space or TAB;
    // appended to out.
    static bool getFieldValue(const char *fieldStart, StringBuffer &out);
    // The value of the first field of that name anywhere in text, appended to out.
    static bool getHeaderField(const char *text, const char *name, StringBuffer &out);
};

} // namespace velmora
