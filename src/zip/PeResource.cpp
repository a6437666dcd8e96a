#include "zip/PeResource.h"

#include <algorithm>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

uint32_t rd32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

void put32(DataBuffer &out, uint32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    out.append(b, 4);
}

void put16(DataBuffer &out, unsigned v)
{
    unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    out.append(b, 2);
}

uint32_t align8(uint32_t v) { return (v + 7) & ~7U; }

} // namespace

ExeResource::ExeResource()
    : m_magic(kMagic), m_dirOff(0), m_nameOff(0), m_dataOff(0), m_entryOff(0), m_codePage(0), m_reserved(0),
      m_characteristics(0), m_timeStamp(0), m_major(0), m_minor(0), m_isDir(false), m_level(0), m_id(0),
      m_hasName(false), m_fromFile(false), m_keyLength(0), m_layoutSize(0)
{
}

ExeResource::~ExeResource()
{
    deleteAll(m_named);
    deleteAll(m_ids);
    m_magic = 0;
}

void ExeResource::deleteAll(std::vector<ExeResource *> &v)
{
    for (ExeResource *r : v)
        delete r;
    v.clear();
}

ExeResource *ExeResource::newDirectory(int level, uint16_t id, const char *nameUtf8)
{
    ExeResource *r = new ExeResource();
    r->m_isDir = true;
    r->m_level = level;
    r->m_id = id;
    if (nameUtf8) {
        r->m_hasName = true;
        r->m_name.append(nameUtf8);
        XString x;
        x.setFromUtf8(nameUtf8);
        const unsigned char *u = x.getUtf16_xe();
        unsigned n = 0;
        while (u[2 * n] || u[2 * n + 1])
            ++n;
        r->m_nameUtf16.append(u, 2 * std::min(n, 0xFFFFu));
    }
    return r;
}

ExeResource *ExeResource::newLeaf(uint16_t langId, const unsigned char *data, unsigned n)
{
    ExeResource *r = new ExeResource();
    r->m_level = 3;
    r->m_id = langId;
    r->m_data.append(data, n);
    return r;
}

void ExeResource::replaceRawData(const DataBuffer &data)
{
    m_data.clear();
    m_data.append(data);
    m_fromFile = false;
    m_filePath.clear();
}

void ExeResource::getName(StringBuffer &out) const
{
    if (m_hasName)
        out.append(m_name);
    else
        out.append((unsigned)m_id);
}

void ExeResource::getResourceType(StringBuffer &out) const
{
    if (!m_isDir)
        return;
    static const char *names[] = {nullptr,  "CURSOR", "BITMAP", "ICON",        "MENU",   "DIALOG",
                                  "STRING", "FONTDIR", "FONT",  "ACCELERATOR", "RCDATA", "MESSAGETABLE"};
    if (!m_hasName && m_id >= 1 && m_id <= 11)
        out.append(names[m_id]);
    else if (!m_hasName && m_id == 14)
        out.append("GROUP_ICON");
    else
        out.append((unsigned)m_id);
}

// ---------------------------------------------------------------------------------------
// Loading

ExeResource *ExeResource::loadTree(const unsigned char *sec, uint32_t secSize, uint32_t secVa, const PeRvaMap &rva,
                                   LogBase &log)
{
    (void)secVa;
    ExeResource *root = new ExeResource();
    root->m_isDir = true;
    root->m_level = 0;
    std::vector<uint32_t> path;
    if (!root->loadDir(sec, secSize, 0, rva, path, log)) {
        delete root;
        return nullptr;
    }
    return root;
}

bool ExeResource::loadDir(const unsigned char *sec, uint32_t secSize, uint32_t tableOff, const PeRvaMap &rva,
                          std::vector<uint32_t> &path, LogBase &log)
{
    if (tableOff > secSize || secSize - tableOff < 16) {
        log.LogError("Resource directory table lies outside the resource section.");
        return false;
    }
    if (std::find(path.begin(), path.end(), tableOff) != path.end()) {
        log.LogError("Resource directory refers back to one of its ancestors.");
        return false;
    }
    const unsigned char *t = sec + tableOff;
    m_characteristics = rd32(t);
    m_timeStamp = rd32(t + 4);
    m_major = rd16(t + 8);
    m_minor = rd16(t + 10);
    unsigned nNamed = rd16(t + 12), nIds = rd16(t + 14);
    if ((uint64_t)tableOff + 16 + 8ULL * (nNamed + nIds) > secSize) {
        log.LogError("Resource directory entries lie outside the resource section.");
        return false;
    }
    path.push_back(tableOff);
    for (unsigned i = 0; i < nNamed + nIds; ++i) {
        ExeResource *child = new ExeResource();
        child->m_level = m_level + 1;
        (i < nNamed ? m_named : m_ids).push_back(child);
        if (!child->loadEntry(sec, secSize, tableOff + 16 + 8 * i, rva, path, log))
            return false;
        if (i < nNamed && !child->m_hasName) {
            log.LogError("A named resource entry has no name.");
            return false;
        }
    }
    path.pop_back();
    return true;
}

bool ExeResource::loadEntry(const unsigned char *sec, uint32_t secSize, uint32_t entryOff, const PeRvaMap &rva,
                            std::vector<uint32_t> &path, LogBase &log)
{
    const unsigned char *e = sec + entryOff;
    uint32_t nameOrId = rd32(e), off = rd32(e + 4);
    if (nameOrId & 0x80000000U) {
        uint32_t no = nameOrId & 0x7FFFFFFF;
        if (no > secSize || secSize - no < 2 || (uint64_t)no + 2 + 2ULL * rd16(sec + no) > secSize) {
            log.LogError("Resource name lies outside the resource section.");
            return false;
        }
        unsigned n = rd16(sec + no);
        m_hasName = true;
        m_nameUtf16.append(sec + no + 2, 2 * n);
        XString x;
        x.setFromUtf16N_xe(sec + no + 2, (int)n);
        m_name.appendN(x.getUtf8(), std::min((unsigned)strlen(x.getUtf8()), kMaxNameBytes));
    } else
        m_id = (uint16_t)nameOrId;

    if (off & 0x80000000U) {
        if (m_level >= kMaxDepth) {
            log.LogError("Resource tree is deeper than three levels.");
            return false;
        }
        m_isDir = true;
        return loadDir(sec, secSize, off & 0x7FFFFFFF, rva, path, log);
    }
    if (m_level != kMaxDepth && m_level < 1) {
        log.LogError("Resource data entry at the root.");
        return false;
    }
    if (off > secSize || secSize - off < 16) {
        log.LogError("Resource data entry lies outside the resource section.");
        return false;
    }
    const unsigned char *d = sec + off;
    uint32_t dataRva = rd32(d), size = rd32(d + 4);
    m_codePage = rd32(d + 8);
    m_reserved = rd32(d + 12);
    if (size) {
        const unsigned char *p = rva.mapRva(dataRva, size);
        if (!p) {
            log.LogError("Resource data lies outside the image.");
            return false;
        }
        m_data.append(p, size);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Layout and writing

void ExeResource::collect(std::vector<ExeResource *> &all)
{
    all.push_back(this);
    for (ExeResource *c : m_named)
        c->collect(all);
    for (ExeResource *c : m_ids)
        c->collect(all);
}

uint32_t ExeResource::layout(uint32_t secVa)
{
    (void)secVa;
    std::vector<ExeResource *> all;
    collect(all);
    uint32_t off = 0;
    for (ExeResource *r : all)
        if (r->m_isDir) {
            r->m_dirOff = off;
            off += 16 + 8 * (uint32_t)(r->m_named.size() + r->m_ids.size());
        }
    for (ExeResource *r : all)
        if (!r->m_isDir) {
            r->m_entryOff = off;
            off += 16;
        }
    for (ExeResource *r : all)
        if (r->m_hasName) {
            r->m_nameOff = off;
            off += 2 + r->m_nameUtf16.getSize();
        }
    for (ExeResource *r : all)
        if (!r->m_isDir) {
            off = align8(off);
            r->m_dataOff = off;
            DataBuffer d;
            r->leafData(d);
            r->m_layoutSize = d.getSize();
            off += d.getSize();
        }
    return align8(off);
}

uint32_t ExeResource::calcSectionSize() { return layout(0); }

void ExeResource::idToDescrip(int id, StringBuffer &out)
{
    static const struct {
        int id;
        const char *text;
    } kTypes[] = {{1, "cursor"},        {2, "bitmap"},      {3, "icon"},          {4, "menu"},
                  {5, "dialog"},        {6, "string"},      {7, "fontdir"},       {8, "font"},
                  {9, "accelerator"},   {10, "rcdata"},     {11, "messagetable"}, {12, "groupcursor"},
                  {14, "groupicon"},    {16, "version"},    {17, "dlginclude"},   {19, "plugplay"},
                  {20, "vxd"},          {21, "anicursor"},  {22, "aniicon"},      {23, "html"},
                  {24, "manifest"}};
    out.clear();
    for (const auto &t : kTypes)
        if (t.id == id) {
            out.append(t.text);
            return;
        }
    out.append("unknown");
}

void ExeResource::buildXml(ClsXml &xml) const
{
    xml.put_TagUtf8(m_isDir ? "dir" : "data");
    if (m_level == 1 && !m_hasName) {
        StringBuffer t;
        idToDescrip(m_id, t);
        xml.addAttribute("t", t.getString());
    }
    xml.addAttributeInt("level", m_level);
    if (m_isDir) {
        xml.addAttributeInt("nNamed", (int)m_named.size());
        xml.addAttributeInt("nId", (int)m_ids.size());
        if (m_hasName)
            xml.addAttribute("name", m_name.getString());
        else
            xml.addAttributeInt("id", m_id);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (ExeResource *c : pass == 0 ? m_named : m_ids) {
            ClsXml *child = xml.newChild(c->m_isDir ? "dir" : "data", "", nullptr);
            if (!child)
                continue;
            c->buildXml(*child);
            child->deleteSelf();
        }
}

bool ExeResource::leafData(DataBuffer &out) const
{
    out.clear();
    if (m_fromFile) {
        LogNull quiet;
        if (!out.loadFileUtf8(m_filePath.getString(), &quiet))
            out.clear();
        return true;
    }
    return out.append(m_data);
}

bool ExeResource::writeSection(uint32_t secVa, DataBuffer &out, LogBase &log)
{
    out.clear();
    uint32_t size = layout(secVa);
    std::vector<ExeResource *> all;
    collect(all);
    for (ExeResource *r : all) {
        if (!r->m_isDir)
            continue;
        put32(out, r->m_characteristics);
        put32(out, r->m_timeStamp);
        put16(out, r->m_major);
        put16(out, r->m_minor);
        put16(out, (unsigned)r->m_named.size());
        put16(out, (unsigned)r->m_ids.size());
        for (int pass = 0; pass < 2; ++pass)
            for (ExeResource *c : pass == 0 ? r->m_named : r->m_ids) {
                put32(out, c->m_hasName ? (0x80000000U | c->m_nameOff) : c->m_id);
                put32(out, c->m_isDir ? (0x80000000U | c->m_dirOff) : c->m_entryOff);
            }
    }
    for (ExeResource *r : all)
        if (!r->m_isDir) {
            put32(out, secVa + r->m_dataOff);
            put32(out, r->m_layoutSize);
            put32(out, r->m_codePage);
            put32(out, r->m_reserved);
        }
    for (ExeResource *r : all)
        if (r->m_hasName) {
            put16(out, r->m_nameUtf16.getSize() / 2);
            out.append(r->m_nameUtf16);
        }
    for (ExeResource *r : all)
        if (!r->m_isDir) {
            out.appendCharN(0, align8(out.getSize()) - out.getSize());
            DataBuffer d;
            r->leafData(d);
            if (d.getSize() != r->m_layoutSize) {
                log.LogError("A file-backed resource changed size while the section was written.");
                return false;
            }
            out.append(d);
        }
    out.appendCharN(0, align8(out.getSize()) - out.getSize());
    if (out.getSize() != size) {
        log.LogError("Resource section layout mismatch.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Editing

ExeResource *ExeResource::findIdChild(uint16_t id) const
{
    for (ExeResource *c : m_ids)
        if (c->m_id == id)
            return c;
    return nullptr;
}

int ExeResource::removeIdChildren(uint16_t id)
{
    int n = 0;
    for (size_t i = 0; i < m_ids.size();)
        if (m_ids[i]->m_id == id) {
            delete m_ids[i];
            m_ids.erase(m_ids.begin() + (long)i);
            ++n;
        } else
            ++i;
    return n;
}

bool ExeResource::addNamedResource(const char *name, const unsigned char *data, unsigned n)
{
    if (!name || !*name)
        return false;
    ExeResource *rc = findIdChild(10);
    if (!rc) {
        rc = newDirectory(1, 10, nullptr);
        m_ids.push_back(rc);
    }
    ExeResource *dir = newDirectory(2, 0, name);
    dir->m_ids.push_back(newLeaf(1, data, n));
    rc->m_named.push_back(dir);
    return true;
}

bool ExeResource::addNamedResourceFile(const char *name, const char *filePathUtf8)
{
    if (!filePathUtf8 || !addNamedResource(name, nullptr, 0))
        return false;
    ExeResource *leaf = findIdChild(10)->m_named.back()->m_ids[0];
    leaf->m_fromFile = true;
    leaf->m_filePath.append(filePathUtf8);
    return true;
}

bool ExeResource::addEncryptedNamedResourceFile(const char *name, const char *filePathUtf8, const char *password,
                                                int keyLength)
{
    if (!addNamedResourceFile(name, filePathUtf8))
        return false;
    ExeResource *leaf = findIdChild(10)->m_named.back()->m_ids[0];
    if (password)
        leaf->m_password.append(password);
    leaf->m_keyLength = keyLength;
    return true;
}

int ExeResource::removeNamedResource(const char *name)
{
    int n = 0;
    for (size_t i = 0; i < m_named.size();)
        if (strcmp(m_named[i]->m_name.getString(), name) == 0) {
            delete m_named[i];
            m_named.erase(m_named.begin() + (long)i);
            ++n;
        } else
            n += m_named[i++]->removeNamedResource(name);
    for (ExeResource *c : m_ids)
        n += c->removeNamedResource(name);
    return n;
}

ExeResource *ExeResource::firstLeaf()
{
    ExeResource *r = this;
    for (int guard = 0; r && r->m_isDir && guard < 8; ++guard)
        r = !r->m_ids.empty() ? r->m_ids[0] : (!r->m_named.empty() ? r->m_named[0] : nullptr);
    return (r && !r->m_isDir) ? r : nullptr;
}

bool ExeResource::getNamedResourceData(const char *name, const unsigned char *&data, unsigned &size) const
{
    data = nullptr;
    size = 0;
    if (!name)
        return false;
    for (ExeResource *c : m_named)
        if (strcmp(c->m_name.getString(), name) == 0 && !c->m_ids.empty()) {
            ExeResource *leaf = c->firstLeaf();
            if (!leaf || leaf->m_fromFile)
                continue;
            data = leaf->m_data.getData2();
            size = leaf->m_data.getSize();
            return true;
        }
    for (ExeResource *c : m_ids)
        if (c->getNamedResourceData(name, data, size))
            return true;
    return false;
}

void ExeResource::sort()
{
    std::stable_sort(m_ids.begin(), m_ids.end(), [](ExeResource *a, ExeResource *b) { return a->m_id < b->m_id; });
    std::stable_sort(m_named.begin(), m_named.end(), [](ExeResource *a, ExeResource *b) {
        return vmStrICmp(a->m_name.getString(), b->m_name.getString()) < 0;
    });
    for (ExeResource *c : m_named)
        c->sort();
    for (ExeResource *c : m_ids)
        c->sort();
}

} // namespace velmora
