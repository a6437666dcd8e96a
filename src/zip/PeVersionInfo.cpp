#include "zip/PeVersionInfo.h"

#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "zip/PeResource.h"

namespace velmora {

namespace {

const uint16_t kRtVersion = 16;

unsigned rd16(const unsigned char *p) { return p[0] | p[1] << 8; }

void toUtf16(const char *utf8, DataBuffer &out)
{
    out.clear();
    XString x;
    x.setFromUtf8(utf8);
    const unsigned char *u = x.getUtf16_xe();
    unsigned n = 0;
    while (u[2 * n] || u[2 * n + 1])
        ++n;
    out.append(u, 2 * n);
}

bool keyIs(const PeVersionInfo::Block &b, const char *ascii)
{
    DataBuffer k;
    toUtf16(ascii, k);
    return k.getSize() == b.key.getSize() && memcmp(k.getData2(), b.key.getData2(), k.getSize()) == 0;
}

bool parseBlock(const unsigned char *p, unsigned n, PeVersionInfo::Block &b, int depth, LogBase &log)
{
    if (n < 6 || depth > 8) {
        log.LogError("Version resource block is truncated.");
        return false;
    }
    unsigned len = rd16(p), valLen = rd16(p + 2);
    b.type = rd16(p + 4);
    if (len < 6 || len > n) {
        log.LogError("Version resource block length is invalid.");
        return false;
    }
    unsigned pos = 6;
    while (pos + 1 < len && (p[pos] || p[pos + 1]))
        pos += 2;
    if (pos + 1 >= len) {
        log.LogError("Version resource key is not terminated.");
        return false;
    }
    b.key.append(p + 6, pos - 6);
    pos = (pos + 2 + 3) & ~3U;
    unsigned valBytes = b.type == 1 ? valLen * 2 : valLen;
    if (pos > len || valBytes > len - pos) {
        if (valBytes && pos <= len)
            valBytes = len - pos;  // some compilers count text lengths in bytes
        else if (pos > len)
            return true;
    }
    b.value.append(p + pos, valBytes);
    pos = (pos + valBytes + 3) & ~3U;
    while (pos + 6 <= len) {
        b.children.emplace_back();
        if (!parseBlock(p + pos, len - pos, b.children.back(), depth + 1, log))
            return false;
        pos = (pos + rd16(p + pos) + 3) & ~3U;
    }
    return true;
}

void pad4(DataBuffer &out, unsigned start)
{
    while ((out.getSize() - start) % 4)
        out.appendChar(0);
}

void writeBlock(const PeVersionInfo::Block &b, DataBuffer &out)
{
    unsigned start = out.getSize();
    unsigned char h[6] = {0, 0, 0, 0, (unsigned char)b.type, 0};
    unsigned valLen = b.type == 1 ? b.value.getSize() / 2 : b.value.getSize();
    h[2] = (unsigned char)valLen;
    h[3] = (unsigned char)(valLen >> 8);
    out.append(h, 6);
    out.append(b.key);
    out.appendCharN(0, 2);
    pad4(out, start);
    out.append(b.value);
    for (const PeVersionInfo::Block &c : b.children) {
        pad4(out, start);
        writeBlock(c, out);
    }
    unsigned len = out.getSize() - start;
    unsigned char *p = out.getDataAt2(start);
    p[0] = (unsigned char)len;
    p[1] = (unsigned char)(len >> 8);
}

} // namespace

bool PeVersionInfo::parse(const unsigned char *p, unsigned n, LogBase &log)
{
    m_root.key.clear();
    m_root.value.clear();
    m_root.children.clear();
    return p && parseBlock(p, n, m_root, 0, log);
}

void PeVersionInfo::serialize(DataBuffer &out) const
{
    out.clear();
    writeBlock(m_root, out);
}

bool PeVersionInfo::getString(const char *key, StringBuffer &valueUtf8) const
{
    valueUtf8.clear();
    for (const Block &sfi : m_root.children)
        if (keyIs(sfi, "StringFileInfo"))
            for (const Block &table : sfi.children)
                for (const Block &s : table.children)
                    if (keyIs(s, key)) {
                        unsigned n = s.value.getSize() / 2;
                        const unsigned char *v = s.value.getData2();
                        while (n && v[2 * n - 2] == 0 && v[2 * n - 1] == 0)
                            --n;
                        XString x;
                        x.setFromUtf16N_xe(v, (int)n);
                        valueUtf8.append(x.getUtf8());
                        return true;
                    }
    return false;
}

bool PeVersionInfo::setString(const char *key, const char *valueUtf8)
{
    for (Block &sfi : m_root.children) {
        if (!keyIs(sfi, "StringFileInfo") || sfi.children.empty())
            continue;
        Block &table = sfi.children[0];
        Block *target = nullptr;
        for (Block &s : table.children)
            if (keyIs(s, key))
                target = &s;
        if (!target) {
            table.children.emplace_back();
            target = &table.children.back();
            target->type = 1;
            toUtf16(key, target->key);
        }
        toUtf16(valueUtf8, target->value);
        target->value.appendCharN(0, 2);
        return true;
    }
    return false;
}

bool PeVersionInfo::setVersionString(ExeResource &root, const char *key, const char *valueUtf8, LogBase &log)
{
    ExeResource *dir = root.findIdChild(kRtVersion);
    ExeResource *leaf = dir ? dir->firstLeaf() : nullptr;
    if (!leaf) {
        log.LogError("The image has no version resource.");
        return false;
    }
    DataBuffer raw;
    leaf->leafData(raw);
    PeVersionInfo vi;
    if (!vi.parse(raw.getData2(), raw.getSize(), log) || !vi.setString(key, valueUtf8)) {
        log.LogError("Failed to set the version text.");
        return false;
    }
    vi.serialize(raw);
    leaf->replaceRawData(raw);
    return true;
}

bool PeVersionInfo::getVersionString(ExeResource &root, const char *key, StringBuffer &valueUtf8, LogBase &log)
{
    ExeResource *dir = root.findIdChild(kRtVersion);
    ExeResource *leaf = dir ? dir->firstLeaf() : nullptr;
    DataBuffer raw;
    if (!leaf || !leaf->leafData(raw))
        return false;
    PeVersionInfo vi;
    return vi.parse(raw.getData2(), raw.getSize(), log) && vi.getString(key, valueUtf8);
}

} // namespace velmora
