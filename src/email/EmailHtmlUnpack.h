// EmailHtmlUnpack: what the e-mail object's HTML unpack methods (UnpackHtml, AspUnpack,
// AspUnpack2) ask of the MHT unpacker. The unpacker belongs to the web-page archiver, which
// stands above the e-mail layer, so the e-mail object fills in this record and unpack() is
// defined beside the unpacker (mht/MhtmlUnpack.cpp), bound when the library is linked: no
// start-up step and no include of the layer above.
//
// The members and their defaults are the unpacker's settings of the same names.
#pragma once

#include "foundation/XString.h"

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;

class EmailHtmlUnpack {
public:
    XString m_filenamePrefix;
    bool m_writeHtmlFile = true;
    bool m_keepHtmlHeader = true;
    bool m_relPartPaths = true;
    bool m_relPartUrls = true;
    XString m_partsSubdir;
    XString m_partsUrlPath;
    XString m_htmlFilename;
    XString m_unpackDir;

    // Unpacks the MIME text (UTF-8 or ASCII; consumed) with an unpacker set up from settings;
    // when htmlOut is not null the final HTML is appended to it.
    static bool unpack(EmailHtmlUnpack &settings, StringBuffer &mime, DataBuffer *htmlOut, LogBase &log);
};

} // namespace velmora
