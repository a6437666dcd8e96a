// VmString: editing, encodings, files and script counts.
#include "api/VmString.h"
#include "api/VmStringArg.h"

#include <cwchar>

#include "encoding/CharsetNaming.h"
#include "encoding/Punycode.h"
#include "encoding/UnicodeInfo.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/Psdk.h"

using velmora::DataBuffer;
using velmora::StringBuffer;
using velmora::XString;
using velmora::vmStringIsEmptyArg;
using velmora::vmStringWideArg;

// ---------------------------------------------------------------------------------------------
// Editing

int VmString::replaceAllOccurances(const char *find, const char *replacement)
{
    if (!m_x || vmStringIsEmptyArg(find))
        return 0;
    XString f, r;
    readArg(find, f);
    readArg(replacement, r);
    return m_x->replaceAllOccurancesUtf8(f.getUtf8(), r.getUtf8(), false);
}

bool VmString::replaceFirstOccurance(const char *find, const char *replacement)
{
    if (!m_x || vmStringIsEmptyArg(find))
        return false;
    XString f, r;
    readArg(find, f);
    readArg(replacement, r);
    return m_x->replaceFirstOccuranceUtf8(f.getUtf8(), r.getUtf8(), false);
}

int VmString::replaceAllOccurancesNoCase(const char *find, const char *replacement)
{
    if (!m_x || vmStringIsEmptyArg(find))
        return 0;
    XString f, r;
    readArg(find, f);
    readArg(replacement, r);
    return m_x->replaceAllOccurancesUtf8(f.getUtf8(), r.getUtf8(), true);
}

bool VmString::replaceFirstOccuranceNoCase(const char *find, const char *replacement)
{
    if (!m_x || vmStringIsEmptyArg(find))
        return false;
    XString f, r;
    readArg(find, f);
    readArg(replacement, r);
    return m_x->replaceFirstOccuranceUtf8(f.getUtf8(), r.getUtf8(), true);
}

int VmString::replaceAllOccurancesW(const wchar_t *find, const wchar_t *replacement)
{
    if (!m_x || !find || !*find)
        return 0;
    XString f, r;
    vmStringWideArg(find, f);
    vmStringWideArg(replacement, r);
    return m_x->replaceAllOccurancesUtf8(f.getUtf8(), r.getUtf8(), false);
}

bool VmString::replaceFirstOccuranceW(const wchar_t *find, const wchar_t *replacement)
{
    if (!m_x || !find || !*find)
        return false;
    XString f, r;
    vmStringWideArg(find, f);
    vmStringWideArg(replacement, r);
    return m_x->replaceFirstOccuranceUtf8(f.getUtf8(), r.getUtf8(), false);
}

int VmString::replaceAll(VmString &find, VmString &replacement)
{
    if (!m_x || !find.m_x || !replacement.m_x)
        return 0;
    // Copies: find or replacement may be this very string.
    XString f, r;
    f.copyFromX(*find.m_x);
    r.copyFromX(*replacement.m_x);
    if (f.isEmpty())
        return 0;
    return m_x->replaceAllOccurancesUtf8(f.getUtf8(), r.getUtf8(), false);
}

bool VmString::replaceFirst(VmString &find, VmString &replacement)
{
    if (!m_x || !find.m_x || !replacement.m_x)
        return false;
    XString f, r;
    f.copyFromX(*find.m_x);
    r.copyFromX(*replacement.m_x);
    if (f.isEmpty())
        return false;
    return m_x->replaceFirstOccuranceUtf8(f.getUtf8(), r.getUtf8(), false);
}

int VmString::replaceAllOccurancesBetween(const char *beginMark, const char *endMark, const char *find,
                                          const char *replacement)
{
    if (!m_x || vmStringIsEmptyArg(beginMark) || vmStringIsEmptyArg(endMark) || vmStringIsEmptyArg(find))
        return 0;
    XString b, e, f, r;
    readArg(beginMark, b);
    readArg(endMark, e);
    readArg(find, f);
    readArg(replacement, r);
    return m_x->replaceAllOccurancesBetweenUtf8(b.getUtf8(), e.getUtf8(), f.getUtf8(), r.getUtf8());
}

int VmString::replaceAllOccurancesBetweenW(const wchar_t *beginMark, const wchar_t *endMark, const wchar_t *find,
                                           const wchar_t *replacement)
{
    if (!m_x)
        return 0;
    XString b, e, f, r;
    vmStringWideArg(beginMark, b);
    vmStringWideArg(endMark, e);
    vmStringWideArg(find, f);
    vmStringWideArg(replacement, r);
    if (b.isEmpty() || e.isEmpty() || f.isEmpty())
        return 0;
    return m_x->replaceAllOccurancesBetweenUtf8(b.getUtf8(), e.getUtf8(), f.getUtf8(), r.getUtf8());
}

int VmString::removeAll(VmString &s)
{
    if (!m_x || !s.m_x)
        return 0;
    XString f;
    f.copyFromX(*s.m_x);
    if (f.isEmpty())
        return 0;
    return m_x->replaceAllOccurancesUtf8(f.getUtf8(), "", false);
}

bool VmString::removeFirst(VmString &s)
{
    if (!m_x || !s.m_x)
        return false;
    XString f;
    f.copyFromX(*s.m_x);
    if (f.isEmpty())
        return false;
    return m_x->replaceFirstOccuranceUtf8(f.getUtf8(), "", false);
}

void VmString::removeDelimited(const char *beginMark, const char *endMark, bool caseSensitive)
{
    if (!m_x || vmStringIsEmptyArg(beginMark) || vmStringIsEmptyArg(endMark))
        return;
    // The marks are read (by the flag, as UTF-8) before the text is edited: taking the UTF-8
    // form for editing releases the other forms, where a mark handed back from getString()
    // may lie.
    XString b, e;
    readArg(beginMark, b);
    readArg(endMark, e);
    m_x->getUtf8Sb_rw().removeDelimited(b.getUtf8(), e.getUtf8(), caseSensitive);
}

void VmString::removeChunk(int start, int count)
{
    if (m_x && count > 0)
        m_x->removeChunk(start, count);
}

void VmString::removeCharOccurances(char c)
{
    if (m_x)
        m_x->removeCharOccurances(c);
}

void VmString::removeCharOccurancesU(wchar_t c)
{
    if (m_x)
        m_x->removeWideCharOccurances(c);
}

void VmString::eliminateChar(char c, int)
{
    if (m_x)
        m_x->removeCharOccurances(c);
}

void VmString::replaceChar(char from, char to)
{
    if (m_x)
        m_x->replaceChar(from, to);
}

void VmString::replaceCharU(wchar_t from, wchar_t to)
{
    if (m_x)
        m_x->replaceWideChar(from, to);
}

void VmString::chopAtStr(VmString &s)
{
    if (!m_x || !s.m_x)
        return;
    XString f;
    f.copyFromX(*s.m_x);
    if (!f.isEmpty())
        m_x->chopAtSubstrUtf8(f.getUtf8(), false);
}

void VmString::chopAtStr(const char *s)
{
    if (!m_x || vmStringIsEmptyArg(s))
        return;
    XString f;
    readArg(s, f);
    m_x->chopAtSubstrUtf8(f.getUtf8(), false);
}

void VmString::chopAtFirstChar(char c)
{
    if (m_x)
        m_x->chopAtFirstChar(c);
}

void VmString::shorten(int n)
{
    if (m_x && n > 0)
        m_x->shortenNumChars(n);
}

void VmString::trim()
{
    if (m_x)
        m_x->trim();
}

void VmString::trim2()
{
    if (m_x)
        m_x->trim2();
}

void VmString::trimInsideSpaces()
{
    if (m_x)
        m_x->trimInsideSpaces();
}

void VmString::toCRLF()
{
    if (m_x)
        m_x->toCRLF();
}

void VmString::toLF()
{
    if (m_x)
        m_x->toLF();
}

void VmString::toLowerCase()
{
    if (m_x)
        m_x->toLowerCase();
}

void VmString::toUpperCase()
{
    if (m_x)
        m_x->toUpperCase();
}

VmString *VmString::getDelimited(const char *searchFor, const char *beginMark, const char *endMark)
{
    if (!m_x)
        return nullptr;
    XString s, b, e, out;
    readArg(searchFor, s);
    readArg(beginMark, b);
    readArg(endMark, e);
    if (!m_x->getDelimited(s.getUtf8(), b.getUtf8(), e.getUtf8(), out))
        return nullptr;
    return newWithText(out);
}

VmString *VmString::getDelimitedW(const wchar_t *searchFor, const wchar_t *beginMark, const wchar_t *endMark)
{
    if (!m_x)
        return nullptr;
    XString s, b, e, out;
    vmStringWideArg(searchFor, s);
    vmStringWideArg(beginMark, b);
    vmStringWideArg(endMark, e);
    if (!m_x->getDelimited(s.getUtf8(), b.getUtf8(), e.getUtf8(), out))
        return nullptr;
    return newWithText(out);
}

// ---------------------------------------------------------------------------------------------
// Encodings

// The text as bytes in charset, encoded by the byte encoder's name. The text stays as it is
// when the encoder does not know the name.
void VmString::encodeAs(const char *encoding, const char *charset)
{
    if (!m_x)
        return;
    DataBuffer bytes;
    bytes.setSecure(m_x->getSecureX());
    m_x->getConverted(charset ? charset : "ansi", bytes);
    StringBuffer enc;
    enc.setSecureBuf(m_x->getSecureX());
    if (DataBuffer::encodeDB2(encoding, bytes.getData2(), bytes.getSize(), enc))
        m_x->takeFromUtf8Sb(enc);
}

// The text decoded by the byte decoder's name, the bytes read in charset. The text stays as
// it is when the decoder does not know the name.
void VmString::decodeAs(const char *encoding, const char *charset)
{
    if (!m_x)
        return;
    DataBuffer bytes;
    bytes.setSecure(m_x->getSecureX());
    if (!bytes.appendEncoded(m_x->getUtf8(), encoding))
        return;
    m_x->setFromDb(charset ? charset : "ansi", bytes, nullptr);
}

void VmString::base64Encode(const char *charset)
{
    if (m_x)
        m_x->base64Encode(charset ? charset : "ansi");
}

void VmString::base64Decode(const char *charset)
{
    if (m_x)
        m_x->base64Decode(charset ? charset : "ansi");
}

void VmString::qpEncode(const char *charset)
{
    if (m_x)
        m_x->qpEncode(charset ? charset : "ansi");
}

void VmString::qpDecode(const char *charset)
{
    if (m_x)
        m_x->qpDecode(charset ? charset : "ansi");
}

void VmString::hexEncode(const char *charset)
{
    if (m_x)
        m_x->hexEncode(charset ? charset : "ansi");
}

void VmString::hexDecode(const char *charset)
{
    if (m_x)
        m_x->hexDecode(charset ? charset : "ansi");
}

void VmString::urlEncode(const char *charset)
{
    encodeAs("url", charset);
}

void VmString::urlDecode(const char *charset)
{
    decodeAs("url", charset);
}

#define VMSTRING_WIDE_CHARSET_FORM(NAME)                                                                          \
    void VmString::NAME##W(const wchar_t *charset)                                                              \
    {                                                                                                           \
        XString cs;                                                                                             \
        vmStringWideArg(charset, cs);                                                                                   \
        NAME(charset ? cs.getUtf8() : nullptr);                                                                 \
    }

VMSTRING_WIDE_CHARSET_FORM(base64Encode)
VMSTRING_WIDE_CHARSET_FORM(base64Decode)
VMSTRING_WIDE_CHARSET_FORM(qpEncode)
VMSTRING_WIDE_CHARSET_FORM(qpDecode)
VMSTRING_WIDE_CHARSET_FORM(hexEncode)
VMSTRING_WIDE_CHARSET_FORM(hexDecode)
VMSTRING_WIDE_CHARSET_FORM(urlEncode)
VMSTRING_WIDE_CHARSET_FORM(urlDecode)

#undef VMSTRING_WIDE_CHARSET_FORM

void VmString::qbDecode()
{
    if (m_x)
        m_x->qbDecode();
}

// Replaces the text with its Punycode form or its decoding; malformed Punycode leaves the text
// as it was (the coder appends nothing on failure).
static void punyReplace(XString *x, bool (*coder)(XString &, XString &, velmora::LogBase &))
{
    if (!x)
        return;
    XString out;
    velmora::LogNull log;
    if (coder(*x, out, log))
        x->copyFromX(out);
}

void VmString::punyEncode() { punyReplace(m_x, &velmora::_vmPunyCode::punyEncode); }
void VmString::punyDecode() { punyReplace(m_x, &velmora::_vmPunyCode::punyDecode); }

void VmString::entityEncode()
{
    if (m_x)
        m_x->entityEncode_A();
}

void VmString::entityDecode()
{
    if (m_x)
        m_x->entityDecode();
}

void VmString::encodeXMLSpecial()
{
    if (m_x)
        m_x->encodeXMLSpecial();
}

void VmString::decodeXMLSpecial()
{
    if (m_x)
        m_x->decodeXMLSpecial();
}

void VmString::obfuscate()
{
    if (m_x)
        m_x->obfus();
}

void VmString::unobfuscate()
{
    if (m_x)
        m_x->unobfus();
}

// ---------------------------------------------------------------------------------------------
// Files

bool VmString::saveToFile(const char *path, const char *charset)
{
    if (!m_x || vmStringIsEmptyArg(path))
        return false;
    XString p;
    readArg(path, p);
    velmora::LogNull log;
    StringBuffer name(charset ? charset : "ansi");
    name.trim2();
    if (name.equalsIgnoreCase("ansi")) {
        StringBuffer &ansi = m_x->getAnsiSb();
        return velmora::FileSys::writeFileUtf8(p.getUtf8(), ansi.getString(), ansi.getSize(), nullptr);
    }
    velmora::_vmCharset cs;
    if (!cs.setByName(name.getString()))
        return false;
    DataBuffer bytes;
    bytes.setSecure(m_x->getSecureX());
    bool complete = cs.getBomChoice() == velmora::_vmCharset::kBomAlways
                        ? m_x->getConvertedWithPreamble_cp(cs.getCodePage(), bytes)
                        : m_x->getConverted_cp(cs.getCodePage(), bytes);
    bool written = velmora::FileSys::writeFileUtf8(p.getUtf8(), bytes, nullptr);
    // A character the charset cannot hold is reported as a failure even though the rest was
    // written.
    return written && complete;
}

bool VmString::saveToFileW(const wchar_t *path, const wchar_t *charset)
{
    if (!m_x || !path)
        return false;
    XString p, c;
    vmStringWideArg(path, p);
    vmStringWideArg(charset, c);
    // Converted by the flag, as saveToFile reads it.
    bool keep = m_utf8;
    const char *pp = keep ? p.getUtf8() : p.getAnsi();
    const char *cc = charset ? (keep ? c.getUtf8() : c.getAnsi()) : nullptr;
    return saveToFile(pp, cc);
}

bool VmString::loadFile(const char *path, const char *charset)
{
    if (!m_x || vmStringIsEmptyArg(path))
        return false;
    XString p;
    readArg(path, p);
    DataBuffer bytes;
    if (!bytes.loadFileUtf8(p.getUtf8(), nullptr))
        return false;
    int cp = bytes.detectObviousCodePage();
    if (cp <= 0) {
        velmora::_vmCharset cs;
        cp = (!vmStringIsEmptyArg(charset) && cs.setByName(charset)) ? cs.getCodePage() : 0;
        if (cp == 0)
            cp = (int)velmora::Psdk::getAnsiCodePage();
    }
    if (cp == (int)velmora::Psdk::getAnsiCodePage() && cp != 65001)
        return m_x->takeFromAnsiDb(bytes);
    if (cp == 65001)
        return m_x->takeFromUtf8Db(bytes);
    return m_x->setFromDb_cp(cp, bytes, nullptr);
}

bool VmString::loadFileW(const wchar_t *path, const wchar_t *charset)
{
    if (!m_x || !path)
        return false;
    XString p, c;
    vmStringWideArg(path, p);
    vmStringWideArg(charset, c);
    bool keep = m_utf8;
    const char *pp = keep ? p.getUtf8() : p.getAnsi();
    const char *cc = charset ? (keep ? c.getUtf8() : c.getAnsi()) : nullptr;
    return loadFile(pp, cc);
}

// ---------------------------------------------------------------------------------------------
// Script counts: the script statistics of the character-set subsystem.

int VmString::scriptCount(int index)
{
    if (!m_x)
        return 0;
    velmora::UnicodeInfo info;
    info.ExamineUnicode(m_x->getUtf16_xe(), (int)(m_x->getSizeUtf16() / 2), nullptr);
    return info.GetCount(index);
}

int VmString::get_NumLatin() { return scriptCount(0); }
int VmString::get_NumGreek() { return scriptCount(1); }
int VmString::get_NumHebrew() { return scriptCount(2); }
int VmString::get_NumArabic() { return scriptCount(3); }
int VmString::get_NumJapanese() { return scriptCount(4); }
int VmString::get_NumKorean() { return scriptCount(5); }
int VmString::get_NumChinese() { return scriptCount(6); }
int VmString::get_NumThai() { return scriptCount(7); }
int VmString::get_NumCyrillic() { return scriptCount(8); }
int VmString::get_NumCentralEuro() { return scriptCount(9); }
int VmString::get_NumAscii() { return scriptCount(10); }
