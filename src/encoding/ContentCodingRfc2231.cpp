// RFC 2231 extended parameter values: charset'language'percent-encoded-text (section 4).
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingModeNames.h"
#include "encoding/UrlEncode.h"

namespace velmora {

namespace {

// Percent-decodes text (when it holds a "%") and appends it to out as UTF-8 read in the code
// page (0 and 65001 copy the bytes as they are).
bool appendAsUtf8(const char *text, unsigned n, int codePage, StringBuffer &out, LogBase &log)
{
    DataBuffer bytes;
    bool hasPercent = false;
    for (unsigned i = 0; i < n && !hasPercent; ++i)
        hasPercent = text[i] == '%';
    if (hasPercent) {
        if (!_vmUrlEncode::percentDecode(text, n, bytes))
            return false;
    } else if (n && !bytes.append(text, n)) {
        return false;
    }
    if (bytes.getSize() == 0)
        return true;
    // Encoding-mode ids are no charsets of text.
    if (codePage == 0 || codePage == 65001 || EncodingModeNames::isNamedId(codePage))
        return out.append(bytes);
    DataBuffer utf8;
    EncodingConvert ec;
    if (!ec.EncConvert(codePage, 65001, bytes.getData2(), bytes.getSize(), utf8, log) && ec.hadError())
        log.LogInfo("Some characters of the value did not convert from its charset.");
    return out.append(utf8);
}

} // namespace

bool ContentCoding::decodeStarEncoded(const StringBuffer &value, const char *defaultCharset, StringBuffer &out,
                                      StringBuffer &charsetOut, LogBase &log)
{
    LogContextExitor ctx(log, "decodeStarEncoded");
    charsetOut.clear();
    const char *s = value.getString();
    unsigned n = value.getSize();

    // charset ' language ' text: the first two quotes delimit the charset and the language (the
    // language is not needed for decoding; it may be empty).
    int q1 = -1, q2 = -1;
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] != '\'')
            continue;
        if (q1 < 0) {
            q1 = (int)i;
        } else {
            q2 = (int)i;
            break;
        }
    }
    if (q2 >= 0) {
        if (!charsetOut.appendN(s, (unsigned)q1))
            return false;
        charsetOut.toLowerCase();
        charsetOut.trim2();
        int cp = 65001;
        if (charsetOut.getSize()) {
            _vmCharset cs;
            if (cs.setByName(charsetOut.getString())) {
                cp = cs.getCodePage();
            } else {
                log.LogData("unknownCharset", charsetOut.getString());
                cp = 65001;
            }
        } else if (defaultCharset && *defaultCharset) {
            _vmCharset cs;
            cp = cs.setByName(defaultCharset) ? cs.getCodePage() : 65001;
        }
        return appendAsUtf8(s + q2 + 1, n - (unsigned)q2 - 1, cp, out, log);
    }

    int cp = 65001;
    if (defaultCharset && *defaultCharset) {
        _vmCharset cs;
        cp = cs.setByName(defaultCharset) ? cs.getCodePage() : 65001;
    }
    return appendAsUtf8(s, n, cp, out, log);
}

} // namespace velmora
