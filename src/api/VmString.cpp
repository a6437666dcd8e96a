#include "api/VmString.h"
#include "api/VmStringArg.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "api/ClsBase.h"
#include "api/InterimRandom.h"
#include "encoding/CharsetNaming.h"
#include "encoding/Utf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/Psdk.h"

using velmora::DataBuffer;
using velmora::StringBuffer;
using velmora::XString;
using velmora::vmStringIsEmptyArg;
using velmora::vmStringWideArg;

namespace {

// A wide argument's UTF-8 bytes, kept alive by the caller's XString.
const char *wideUtf8(const wchar_t *s, XString &tmp)
{
    vmStringWideArg(s, tmp);
    return tmp.getUtf8();
}

// A search argument as UTF-8, kept alive by tmp; null when the argument is null.
const char *charArg(const char *s, bool utf8, XString &tmp)
{
    if (!s)
        return nullptr;
    tmp.setFromDual(s, utf8);
    return tmp.getUtf8();
}

const char *wideArgUtf8(const wchar_t *s, XString &tmp)
{
    return s ? wideUtf8(s, tmp) : nullptr;
}

// Another string's text, copied first: the argument may be this string itself.
const char *strArg(const XString &other, XString &tmp)
{
    tmp.copyFromX(other);
    return tmp.getUtf8();
}

// Replaces the text with what set makes of text (null empties it). The argument may be a pointer
// this string's own getters returned, so it is read before the old text goes: the text object's
// setters read a source inside its own forms before they change them, and a secure string
// builds the new text aside and then clears, which wipes every form of the old one.
template <class Ch, class Set>
bool setWholeText(XString *self, const Ch *text, Set set)
{
    if (!self)
        return false;
    if (!text) {
        self->clear();
        return true;
    }
    if (!self->getSecureX())
        return set(*self);
    velmora::XBurnAfterUsing fresh;
    if (!set(fresh))
        return false;
    self->clear();
    return self->copyFromX(fresh);
}

// The searches that take their argument as UTF-8 text.
enum class TextOp { beginsWith, endsWith, indexOf, contains, containsNoCase, matches, matchesNoCase };

// op on self's text and arg; `none` without a string. A null argument is found nowhere, except
// that every text ends with nothing.
int textOp(XString *self, const char *arg, TextOp op, int none)
{
    if (!self)
        return none;
    if (!arg)
        return op == TextOp::endsWith ? 1 : none;
    switch (op) {
    case TextOp::beginsWith:
        return self->beginsWithUtf8(arg, false);
    case TextOp::endsWith:
        return self->endsWithUtf8(arg, false);
    case TextOp::indexOf:
        return self->indexOfUtf8(arg);
    case TextOp::contains:
        return self->containsSubstringUtf8(arg);
    case TextOp::containsNoCase:
        return self->containsSubstringNoCaseUtf8(arg);
    case TextOp::matches:
        return self->matchesUtf8(arg, true);
    case TextOp::matchesNoCase:
        return self->matchesUtf8(arg, false);
    }
    return none;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

VmString::VmString() : m_x(XString::createNewObject()), m_utf8(velmora::ClsBase::defaultUtf8()), m_encBuf(nullptr) {}

VmString::VmString(const char *ansiText)
    : m_x(XString::createNewObject()), m_utf8(velmora::ClsBase::defaultUtf8()), m_encBuf(nullptr)
{
    if (m_x && ansiText)
        m_x->setFromAnsi(ansiText);
}

VmString::VmString(const char *utf8Text, bool)
    : m_x(XString::createNewObject()), m_utf8(velmora::ClsBase::defaultUtf8()), m_encBuf(nullptr)
{
    if (m_x && utf8Text)
        m_x->setFromUtf8(utf8Text);
}

VmString::VmString(const VmString &other)
    : VmObject(), m_x(XString::createNewObject()), m_utf8(other.m_utf8), m_encBuf(nullptr)
{
    if (m_x && other.m_x)
        m_x->copyFromX(*other.m_x);
}

VmString::~VmString()
{
    velmora::VelmoraObject::deleteObject(m_x);
    m_x = nullptr;
    velmora::VelmoraObject::deleteObject(m_encBuf);
    m_encBuf = nullptr;
}

VmString *VmString::createNew()
{
    return new (std::nothrow) VmString();
}

VmString *VmString::clone()
{
    VmString *s = new (std::nothrow) VmString();
    if (s && m_x && s->m_x)
        s->m_x->setFromUtf8(getUtf8());
    return s;
}

VmString &VmString::operator=(const char *text)
{
    setString(text);
    return *this;
}

VmString &VmString::operator=(int n)
{
    if (m_x) {
        m_x->clear();
        m_x->appendInt(n);
    }
    return *this;
}

VmString &VmString::operator=(bool b)
{
    if (m_x)
        m_x->setFromUtf8(b ? "true" : "false");
    return *this;
}

VmString &VmString::operator=(char c)
{
    if (m_x)
        m_x->setFromAnsiN(&c, 1);
    return *this;
}

VmString &VmString::operator=(const VmString &other)
{
    if (this != &other && m_x && other.m_x)
        m_x->copyFromX(*other.m_x);
    return *this;
}

bool VmString::get_SecureClear() const
{
    return m_x && m_x->getSecureX();
}

void VmString::put_SecureClear(bool b)
{
    if (m_x)
        m_x->setSecureX(b);
    if (m_encBuf)
        m_encBuf->setSecure(b);
}

void VmString::readArg(const char *s, XString &out) const
{
    out.clear();
    if (s)
        out.setFromDual(s, m_utf8);
}

VmString *VmString::newWithText(XString &text) const
{
    VmString *s = new (std::nothrow) VmString();
    if (!s)
        return nullptr;
    if (!s->m_x) {
        delete s;
        return nullptr;
    }
    s->m_utf8 = m_utf8;
    s->m_x->copyFromX(text);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Setting and reading

bool VmString::setString(const char *text)
{
    if (!m_x)
        return false;
    if (!text) {
        m_x->clear();
        return true;
    }
    return m_x->setFromDual(text, m_utf8);
}

bool VmString::setStringAnsi(const char *text)
{
    return setWholeText(m_x, text, [text](XString &x) { return x.setFromAnsi(text); });
}

bool VmString::setStringUtf8(const char *text)
{
    return setWholeText(m_x, text, [text](XString &x) { return x.setFromUtf8(text); });
}

bool VmString::setStringU(const wchar_t *text)
{
    return setWholeText(m_x, text, [text](XString &x) { return x.setFromWideStr(text); });
}

bool VmString::setStringUtf16(const uint16_t *text)
{
    return setWholeText(m_x, text, [text](XString &x) { return x.setFromUtf16_xe((const unsigned char *)text); });
}

bool VmString::setStr(VmString &other)
{
    if (!m_x || !other.m_x)
        return false;
    if (&other == this)
        return true;
    return m_x->setFromUtf8(other.getUtf8());
}

void VmString::clear()
{
    if (m_x)
        m_x->clear();
}

const char *VmString::getString()
{
    if (!m_x)
        return nullptr;
    return m_utf8 ? getUtf8() : m_x->getAnsi();
}

const char *VmString::getAnsi()
{
    return m_x ? m_x->getAnsi() : nullptr;
}

const char *VmString::getUtf8()
{
    if (!m_x)
        return nullptr;
    return velmora::g_allow_4byte_utf8 ? m_x->getUtf8() : m_x->getModifiedUtf8();
}

const wchar_t *VmString::getUnicode()
{
    return m_x ? m_x->getWideStr() : nullptr;
}

const uint16_t *VmString::getUtf16()
{
    return m_x ? (const uint16_t *)m_x->getUtf16_xe() : nullptr;
}

int VmString::getSizeAnsi()
{
    return m_x ? (int)m_x->getSizeAnsi() : 0;
}

int VmString::getSizeUtf8()
{
    if (!m_x)
        return 0;
    if (!velmora::g_allow_4byte_utf8)
        m_x->getModifiedUtf8();
    return (int)m_x->getSizeUtf8();
}

int VmString::getSizeUnicode()
{
    return m_x ? (int)(m_x->getSizeUtf16() / 2) : 0;
}

int VmString::getNumChars()
{
    return m_x ? (int)(m_x->getSizeUtf16() / 2) : 0;
}

char VmString::charAt(int i)
{
    if (!m_x || i < 0 || i >= (int)m_x->getSizeAnsi())
        return 0;
    return (char)m_x->ansiCharAt(i);
}

wchar_t VmString::charAtU(int i)
{
    if (!m_x || i < 0 || i >= getNumChars())
        return 0;
    return (wchar_t)m_x->utf16CharAt(i);
}

char VmString::lastChar()
{
    return m_x ? m_x->getAnsiSb().lastChar() : 0;
}

VmString *VmString::getChar(int i)
{
    return substring(i, 1);
}

VmString *VmString::substring(int start, int count)
{
    if (!m_x)
        return nullptr;
    XString part;
    m_x->getSubstring(start, count, part);
    return newWithText(part);
}

const char *VmString::getEnc(const char *charset)
{
    static const char kEmpty[4] = {0, 0, 0, 0};
    if (!m_x)
        return kEmpty;
    if (!m_encBuf) {
        m_encBuf = DataBuffer::createNewObject();
        if (!m_encBuf)
            return kEmpty;
    }
    // The name is read before the buffer is refilled: it may be the previous getEnc's bytes.
    StringBuffer name(charset ? charset : "ansi");
    m_encBuf->clear();
    m_encBuf->setSecure(m_x->getSecureX());
    m_x->getConverted(name.getString(), *m_encBuf);
    // Four zero bytes end the text in any code unit size (UTF-8, UTF-16, UTF-32).
    if (!m_encBuf->appendCharN(0, 4))
        return kEmpty;
    return (const char *)m_encBuf->getData2();
}

const char *VmString::getEncW(const wchar_t *charset)
{
    XString cs;
    return getEnc(charset ? wideUtf8(charset, cs) : nullptr);
}

int VmString::intValue()
{
    return m_x ? m_x->intValue() : 0;
}

double VmString::doubleValue()
{
    return m_x ? m_x->doubleValue() : 0.0;
}

bool VmString::isEmpty() const
{
    return !m_x || m_x->isEmpty();
}

bool VmString::isInternalPtr(const char *p)
{
    if (!m_x || !p)
        return false;
    if (m_x->getUtf8Ready() && p == m_x->getUtf8Sb().getString())
        return true;
    return m_x->getAnsiReady() && p == m_x->getAnsiSb().getString();
}

void VmString::minimizeMemory()
{
    if (m_x)
        m_x->minimizeMemory();
}

// ---------------------------------------------------------------------------------------------
// Appending and prepending

bool VmString::append(const char *text)
{
    if (!m_x)
        return false;
    if (!text)
        return true;
    return m_utf8 ? m_x->appendUtf8(text) : m_x->appendAnsi(text);
}

bool VmString::appendAnsi(const char *text)
{
    return m_x && (!text || m_x->appendAnsi(text));
}

bool VmString::appendUtf8(const char *text)
{
    return m_x && (!text || m_x->appendUtf8(text));
}

bool VmString::appendU(const wchar_t *text)
{
    return m_x && (!text || m_x->appendWideStr(text));
}

bool VmString::appendN(const char *text, unsigned long numBytes)
{
    if (!m_x)
        return false;
    if (!text || numBytes == 0)
        return true;
    if (numBytes > 0xFFFFFFFFul)
        return false;
    unsigned n = (unsigned)numBytes;
    return m_utf8 ? m_x->appendUtf8N(text, n) : m_x->appendAnsiN(text, n);
}

bool VmString::appendNU(const wchar_t *text, int numChars)
{
    if (!m_x)
        return false;
    if (!text || numChars <= 0)
        return true;
    // Never read past the terminator of a shorter text.
    size_t n = wcsnlen(text, (size_t)numChars);
    return n == 0 || m_x->appendWideStrN(text, (unsigned)n);
}

bool VmString::appendChar(char c)
{
    return m_x && m_x->appendAnsiN(&c, 1);
}

bool VmString::appendCharU(wchar_t c)
{
    return m_x && m_x->appendWideStrN(&c, 1);
}

bool VmString::appendInt(int n)
{
    return m_x && m_x->appendInt(n);
}

bool VmString::append(const VmString &other)
{
    if (!m_x || !other.m_x)
        return false;
    if (&other == this) {
        XString copy;
        copy.copyFromX(*m_x);
        return m_x->appendX(copy);
    }
    return m_x->appendX(*other.m_x);
}

bool VmString::appendStr(const VmString &other)
{
    return append(other);
}

bool VmString::appendHexData(const void *data, unsigned long numBytes)
{
    if (!m_x)
        return false;
    if (!data || numBytes == 0)
        return true;
    if (numBytes > 0x7FFFFFFFul)
        return false;
    StringBuffer sb;
    if (!sb.appendHexData((const unsigned char *)data, (unsigned)numBytes))
        return false;
    // The dump separates pairs with spaces and ends lines with LF: drop what trails.
    while (sb.getSize() && (sb.lastChar() == ' ' || sb.lastChar() == '\n' || sb.lastChar() == '\r'))
        sb.shorten(1);
    return m_x->appendSbUtf8(sb);
}

bool VmString::appendEnc(const char *text, const char *charset)
{
    return m_x && (!text || m_x->appendFromEncoding(text, charset));
}

bool VmString::appendRandom(int numBytes, const char *encoding)
{
    if (!m_x || numBytes < 0 || !encoding)
        return false;
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!velmora::_vmInterimRand::randomBytes((unsigned)numBytes, bytes))
        return false;
    StringBuffer enc;
    if (!bytes.encodeDB(encoding, enc))
        return false;
    return m_x->appendSbUtf8(enc);
}

bool VmString::appendLastWindowsError()
{
    return m_x && m_x->appendLastWindowsError();
}

bool VmString::prepend(const char *text)
{
    if (!m_x)
        return false;
    if (!text)
        return true;
    XString arg;
    readArg(text, arg);
    return m_x->prependUtf8(arg.getUtf8());
}

bool VmString::prependW(const wchar_t *text)
{
    if (!m_x)
        return false;
    if (!text)
        return true;
    XString arg;
    return m_x->prependUtf8(wideUtf8(text, arg));
}

// ---------------------------------------------------------------------------------------------
// Comparing and searching

bool VmString::equals(const char *text)
{
    if (!m_x)
        return false;
    XString arg;
    readArg(text, arg);
    return m_x->equalsX(arg);
}

bool VmString::equalsIgnoreCase(const char *text)
{
    if (!m_x)
        return false;
    XString arg;
    readArg(text, arg);
    return m_x->equalsIgnoreCaseX(arg);
}

bool VmString::equalsStr(VmString &other)
{
    return m_x && other.m_x && m_x->equalsX(*other.m_x);
}

bool VmString::equalsIgnoreCaseStr(VmString &other)
{
    return m_x && other.m_x && m_x->equalsIgnoreCaseX(*other.m_x);
}

bool VmString::equalsW(const wchar_t *text)
{
    if (!m_x)
        return false;
    XString arg;
    vmStringWideArg(text, arg);
    return m_x->equalsX(arg);
}

bool VmString::equalsIgnoreCaseW(const wchar_t *text)
{
    if (!m_x)
        return false;
    XString arg;
    vmStringWideArg(text, arg);
    return m_x->equalsIgnoreCaseX(arg);
}

int VmString::compareStr(const VmString &other)
{
    if (!m_x || !other.m_x)
        return 0;
    if (&other == this)
        return 0;
    return m_x->compareX(*other.m_x);
}

// The searches below take their argument in three forms (a char* in this string's encoding, a
// wide string, another VmString), each read as UTF-8 and handed to one operation.

bool VmString::beginsWith(const char *text)
{
    XString a;
    return textOp(m_x, charArg(text, m_utf8, a), TextOp::beginsWith, 0);
}

bool VmString::beginsWithStr(VmString &other)
{
    XString a;
    return other.m_x && textOp(m_x, strArg(*other.m_x, a), TextOp::beginsWith, 0);
}

bool VmString::beginsWithW(const wchar_t *text)
{
    XString a;
    return textOp(m_x, wideArgUtf8(text, a), TextOp::beginsWith, 0);
}

bool VmString::endsWith(const char *text)
{
    XString a;
    return textOp(m_x, charArg(text, m_utf8, a), TextOp::endsWith, 0);
}

bool VmString::endsWithStr(VmString &other)
{
    XString a;
    return other.m_x && textOp(m_x, strArg(*other.m_x, a), TextOp::endsWith, 0);
}

bool VmString::endsWithW(const wchar_t *text)
{
    XString a;
    return textOp(m_x, wideArgUtf8(text, a), TextOp::endsWith, 0);
}

int VmString::indexOf(const char *text)
{
    XString a;
    return textOp(m_x, charArg(text, m_utf8, a), TextOp::indexOf, -1);
}

int VmString::indexOfStr(VmString &other)
{
    XString a;
    return other.m_x ? textOp(m_x, strArg(*other.m_x, a), TextOp::indexOf, -1) : -1;
}

int VmString::indexOfW(const wchar_t *text)
{
    XString a;
    return textOp(m_x, wideArgUtf8(text, a), TextOp::indexOf, -1);
}

bool VmString::containsSubstring(const char *text)
{
    XString a;
    return textOp(m_x, charArg(text, m_utf8, a), TextOp::contains, 0);
}

bool VmString::containsSubstringNoCase(const char *text)
{
    XString a;
    return textOp(m_x, charArg(text, m_utf8, a), TextOp::containsNoCase, 0);
}

bool VmString::containsSubstringW(const wchar_t *text)
{
    XString a;
    return textOp(m_x, wideArgUtf8(text, a), TextOp::contains, 0);
}

bool VmString::containsSubstringNoCaseW(const wchar_t *text)
{
    XString a;
    return textOp(m_x, wideArgUtf8(text, a), TextOp::containsNoCase, 0);
}

bool VmString::containsAnyOf(const char *chars)
{
    if (!m_x || vmStringIsEmptyArg(chars))
        return false;
    XString arg;
    readArg(chars, arg);
    return m_x->containsAnyOf(arg);
}

bool VmString::matches(const char *pattern)
{
    XString a;
    return textOp(m_x, charArg(pattern, m_utf8, a), TextOp::matches, 0);
}

bool VmString::matchesNoCase(const char *pattern)
{
    XString a;
    return textOp(m_x, charArg(pattern, m_utf8, a), TextOp::matchesNoCase, 0);
}

bool VmString::matchesStr(VmString &pattern)
{
    XString a;
    return pattern.m_x && textOp(m_x, strArg(*pattern.m_x, a), TextOp::matches, 0);
}

bool VmString::matchesW(const wchar_t *pattern)
{
    XString a;
    return textOp(m_x, wideArgUtf8(pattern, a), TextOp::matches, 0);
}

bool VmString::matchesNoCaseW(const wchar_t *pattern)
{
    XString a;
    return textOp(m_x, wideArgUtf8(pattern, a), TextOp::matchesNoCase, 0);
}

int VmString::countCharOccurances(char c)
{
    return m_x ? (int)m_x->getAnsiSb().countCharOccurances(c) : 0;
}
