#include "zip/ExeIcons.h"

#include <cstring>
#include <set>

#include "foundation/LogBase.h"
#include "zip/IconInExe.h"
#include "zip/PeResource.h"

namespace velmora {

namespace {

const uint16_t kRtIcon = 3;
const uint16_t kRtGroupIcon = 14;
const uint16_t kLangEnUs = 1033;

unsigned rd16(const unsigned char *p) { return p[0] | p[1] << 8; }
unsigned rd32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24; }
void wr16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
void wr32(unsigned char *p, unsigned v)
{
    wr16(p, v & 0xFFFF);
    wr16(p + 2, v >> 16);
}

// The groups (ID children, then named children, of every type-14 directory) and icons.
void collectGroups(ExeResource &root, std::vector<DataBuffer> &groups)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < (pass == 0 ? root.numIdEntries() : root.numNamedEntries()); ++t) {
            ExeResource *type = pass == 0 ? root.getIdEntry(t) : root.getNamedEntry(t);
            if (!type || type->hasName() || type->getID() != kRtGroupIcon || !type->isDirectory())
                continue;
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < (k == 0 ? type->numIdEntries() : type->numNamedEntries()); ++i) {
                    ExeResource *g = k == 0 ? type->getIdEntry(i) : type->getNamedEntry(i);
                    ExeResource *leaf = g ? g->firstLeaf() : nullptr;
                    groups.emplace_back();
                    if (leaf)
                        leaf->leafData(groups.back());
                }
        }
}

void collectIcons(ExeResource &root, std::vector<IconInExe> &icons)
{
    for (int t = 0; t < root.numIdEntries(); ++t) {
        ExeResource *type = root.getIdEntry(t);
        if (!type || type->getID() != kRtIcon || !type->isDirectory())
            continue;
        for (int i = 0; i < type->numIdEntries(); ++i) {
            ExeResource *ic = type->getIdEntry(i);
            ExeResource *leaf = ic ? ic->firstLeaf() : nullptr;
            if (!leaf)
                continue;
            DataBuffer d;
            leaf->leafData(d);
            icons.emplace_back();
            icons.back().loadIconData(ic->getID(), d);
        }
    }
}


} // namespace

bool IconFile::loadIconUtf8(const char *path, LogBase *log)
{
    m_data.clear();
    LogNull quiet;
    return m_data.loadFileUtf8(path, log ? log : &quiet) && getCount() > 0;
}

bool IconFile::loadIconData(const DataBuffer &data)
{
    m_data.clear();
    return m_data.append(data);
}

int IconFile::getCount() const
{
    if (m_data.getSize() < 6 || rd16(m_data.getData2() + 2) != 1)
        return 0;
    return (int)rd16(m_data.getData2() + 4);
}

bool IconFile::getIconInfo(int i, int &width, int &height, int &colorCount, int &planes, int &bitCount,
                           unsigned &size) const
{
    if (i < 0 || i >= getCount() || 22ULL + 16ULL * i > m_data.getSize())
        return false;
    const unsigned char *e = m_data.getData2() + 6 + 16 * i;
    width = e[0] ? e[0] : 256;
    height = e[1] ? e[1] : 256;
    colorCount = e[2];
    planes = (int)rd16(e + 4);
    bitCount = (int)rd16(e + 6);
    size = rd32(e + 8);
    return true;
}

bool IconFile::getIconData(int i, DataBuffer &out) const
{
    out.clear();
    int w, h, c, p, b;
    unsigned size;
    if (!getIconInfo(i, w, h, c, p, b, size))
        return false;
    unsigned off = rd32(m_data.getData2() + 6 + 16 * i + 12);
    if ((unsigned long long)off + size > m_data.getSize())
        return false;
    return out.append(m_data.getData2() + off, size);
}

int IconFile::chooseBestIconIndex() const
{
    int best = 0, bw = 0, bh = 0, bb = 0, c, p;
    unsigned s;
    if (getCount() < 2 || !getIconInfo(0, bw, bh, c, p, bb, s))
        return 0;
    for (int i = 1; i < getCount(); ++i) {
        int w, h, b;
        if (!getIconInfo(i, w, h, c, p, b, s) || w > 48 || h > 48)
            continue;
        if (b > bb || (b == bb && w > bw && h > bh)) {
            best = i;
            bw = w;
            bh = h;
            bb = b;
        }
    }
    return best;
}

bool IconFile::getIconAsBmp(int i, DataBuffer &out) const
{
    out.clear();
    int w, h, c, p, entryBits;
    unsigned size;
    DataBuffer img;
    if (!getIconInfo(i, w, h, c, p, entryBits, size) || !getIconData(i, img) || img.getSize() < 40)
        return false;
    // The bitmap header of the image: its own size must be 40 (a PNG image has none), and its
    // height (colour and mask rows together) becomes the width in the copy.
    unsigned char hdr[40];
    memcpy(hdr, img.getData2(), 40);
    if (rd32(hdr) != 40)
        return false;
    unsigned bits = rd16(hdr + 14);
    wr32(hdr + 8, (unsigned)w);
    unsigned table = bits == 8 ? 1024 : bits == 4 ? 64 : bits == 2 ? 16 : bits < 16 ? 8 : 0;
    unsigned long long row = ((unsigned long long)w * bits / 8 + 3) / 4 * 4;
    unsigned long long pixels = row * (unsigned)h;
    if (40ULL + table + pixels > img.getSize())
        return false;
    unsigned char fh[14] = {'B', 'M'};
    unsigned offset = 54 + table;
    unsigned total = (unsigned)(offset + pixels);
    unsigned pad = (4 - total % 4) % 4;
    total += pad;
    wr32(fh + 2, total);
    wr32(fh + 10, offset);
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    return out.append(fh, 14) && out.append(hdr, 40) && out.append(img.getData2() + 40, (unsigned)(table + pixels)) &&
           (pad == 0 || out.append(zeros, pad));
}

ExeResource *ExeResource::addIcon(int index, const IconFile &ico)
{
    DataBuffer img;
    if (index < 0 || index >= 0xFFFF || !ico.getIconData(index, img))
        return nullptr;
    ExeResource *d = newDirectory(2, (uint16_t)(index + 1), nullptr);
    d->addIdChild(newLeaf(kLangEnUs, img.getData2(), img.getSize()));
    return d;
}

bool ExeIcons::replaceIconUtf8(ExeResource &root, const char *icoPath, int groupIndex, LogBase &log)
{
    std::vector<DataBuffer> groups;
    collectGroups(root, groups);
    if (groupIndex < 0 || groupIndex >= (int)groups.size()) {
        log.LogError("Failed to find icon group");
        log.LogDataLong("index", groupIndex);
        return false;
    }
    IconFile ico;
    if (!ico.loadIconUtf8(icoPath, &log)) {
        log.LogError("Failed to load icon file");
        return false;
    }
    return replaceIcon(root, ico, groupIndex, log);
}

bool ExeIcons::replaceIcon(ExeResource &root, const IconFile &ico, int groupIndex, LogBase &log)
{
    std::vector<DataBuffer> groups;
    collectGroups(root, groups);
    if (groupIndex < 0 || groupIndex >= (int)groups.size()) {
        log.LogError("Failed to find icon group");
        log.LogDataLong("index", groupIndex);
        return false;
    }
    int n = ico.getCount();
    std::vector<DataBuffer> images((size_t)(n > 0 ? n : 0));
    DataBuffer group;
    unsigned char head[6] = {0, 0, 1, 0, 0, 0};
    wr16(head + 4, (unsigned)n);
    group.append(head, 6);
    for (int i = 0; i < n; ++i) {
        if (!ico.getIconData(i, images[(size_t)i])) {
            log.LogError("Failed to load icon file");
            log.LogDataLong("image", i);
            return false;
        }
        unsigned char e[14];
        memcpy(e, ico.bytes().getData2() + 6 + 16 * i, 12);
        e[3] = 0;
        wr16(e + 12, 0);
        group.append(e, 14);
    }
    groups[(size_t)groupIndex].clear();
    groups[(size_t)groupIndex].append(group);

    std::set<unsigned> used;
    for (size_t g = 0; g < groups.size(); ++g) {
        if ((int)g == groupIndex)
            continue;
        IconGroupInExe other;
        other.setFromRawData(groups[g]);
        for (int i = 0; i < other.get_Count(); ++i)
            used.insert((unsigned)other.getId2(i));
    }
    std::vector<IconInExe> icons;
    collectIcons(root, icons);
    std::vector<IconInExe> kept;
    for (IconInExe &r : icons)
        if (used.count((unsigned)r.getId())) {
            kept.emplace_back();
            kept.back().loadIconData(r.getId(), r.data());
        }
    unsigned next = 1;
    for (int i = 0; i < n; ++i) {
        while (used.count(next))
            ++next;
        used.insert(next);
        wr16(groups[(size_t)groupIndex].getData2() + 6 + 14 * i + 12, next);
        kept.emplace_back();
        kept.back().loadIconData((int)next, images[(size_t)i]);
    }

    while (root.removeIdChildren(kRtGroupIcon) || root.removeIdChildren(kRtIcon)) {
    }
    ExeResource *gdir = ExeResource::newDirectory(1, kRtGroupIcon, nullptr);
    for (size_t g = 0; g < groups.size(); ++g) {
        ExeResource *d = ExeResource::newDirectory(2, (uint16_t)(201 + g), nullptr);
        d->addIdChild(ExeResource::newLeaf(kLangEnUs, groups[g].getData2(), groups[g].getSize()));
        gdir->addIdChild(d);
    }
    ExeResource *idir = ExeResource::newDirectory(1, kRtIcon, nullptr);
    for (IconInExe &r : kept) {
        ExeResource *d = ExeResource::newDirectory(2, (uint16_t)r.getId(), nullptr);
        d->addIdChild(ExeResource::newLeaf(kLangEnUs, r.data().getData2(), r.data().getSize()));
        idir->addIdChild(d);
    }
    root.addIdChild(gdir);
    root.addIdChild(idir);
    root.sort();
    return true;
}

bool ExeIcons::extractIcons(ExeResource &root, std::vector<DataBuffer> &out)
{
    std::vector<DataBuffer> groups;
    collectGroups(root, groups);
    std::vector<IconInExe> icons;
    collectIcons(root, icons);
    for (DataBuffer &g : groups) {
        IconGroupInExe gi;
        gi.setFromRawData(g);
        unsigned count = (unsigned)gi.get_Count();
        while (count && 6 + 14ULL * count > g.getSize())
            --count;
        DataBuffer ico, body;
        unsigned char head[6] = {0, 0, 1, 0, 0, 0};
        wr16(head + 4, count);
        ico.append(head, 6);
        unsigned off = 6 + 16 * count;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned char *e = g.getData2() + 6 + 14 * i;
            unsigned id = rd16(e + 12);
            const DataBuffer *img = nullptr;
            for (IconInExe &r : icons)
                if ((unsigned)r.getId() == id) {
                    img = &r.data();
                    break;
                }
            unsigned size = img ? img->getSize() : 0;
            unsigned char ent[16];
            memcpy(ent, e, 8);
            ent[3] = 0;
            wr16(ent + 4, 1);
            wr32(ent + 8, size);
            wr32(ent + 12, off);
            off += size;
            ico.append(ent, 16);
            if (img)
                body.append(*img);
        }
        ico.append(body);
        out.push_back(DataBuffer());
        out.back().append(ico);
    }
    return true;
}

} // namespace velmora
