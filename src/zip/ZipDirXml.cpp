// The archive object's entries as a folder tree in XML: "zip_contents" holding "dir"
// elements (attribute "name", one path component) and "file" elements (the last component as
// content). Under each element the folders come first, in the order the entries first name
// them, then the files in ascending byte order.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "xml/ClsXml.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace velmora {

namespace {

struct DirNode {
    std::string name;
    std::vector<std::unique_ptr<DirNode>> dirs;
    std::vector<std::string> files;

    DirNode *dirNamed(const std::string &n)
    {
        for (auto &d : dirs)
            if (d->name == n)
                return d.get();
        dirs.push_back(std::unique_ptr<DirNode>(new DirNode()));
        dirs.back()->name = n;
        return dirs.back().get();
    }
    void addFile(const std::string &n)
    {
        auto at = files.begin();
        while (at != files.end() && *at <= n)
            ++at;
        files.insert(at, n);
    }
};

// Splits at '/', except inside double quotes; empty parts between two slashes stay.
void splitPath(const std::string &s, std::vector<std::string> &parts)
{
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        if (c == '"')
            quoted = !quoted;
        if (c == '/' && !quoted) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
}

void appendEscaped(StringBuffer &out, const std::string &s)
{
    for (char c : s) {
        switch (c) {
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '&': out.append("&amp;"); break;
        case '"': out.append("&quot;"); break;
        default: out.appendChar(c);
        }
    }
}

void emit(const DirNode &n, StringBuffer &out)
{
    for (const auto &d : n.dirs) {
        out.append("<dir name=\"");
        appendEscaped(out, d->name);
        out.append("\">");
        emit(*d, out);
        out.append("</dir>");
    }
    for (const std::string &f : n.files) {
        out.append("<file>");
        appendEscaped(out, f);
        out.append("</file>");
    }
}

} // namespace

bool ClsZip::GetDirectoryAsXML(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDirectoryAsXML");
    DirNode root;
    {
        CritSecExitor csList(m_zipSystem);
        int n = m_zipSystem->numZipEntries();
        StringBuffer name;
        for (int i = 0; i < n; ++i) {
            ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
            if (!e || e->isEmpty())
                continue;
            name.clear();
            e->_get_FileNameUtf8(name);
            name.replaceCharUtf8('\\', '/');
            if (name.lastChar() == '/')
                name.shorten(1);
            if (name.getSize() == 0)
                continue;
            std::vector<std::string> parts;
            splitPath(std::string(name.getString(), name.getSize()), parts);
            bool isDir = e->_get_IsDirectory();
            DirNode *cur = &root;
            size_t folders = isDir ? parts.size() : parts.size() - 1;
            for (size_t k = 0; k < folders; ++k)
                cur = cur->dirNamed(parts[k]);
            if (!isDir)
                cur->addFile(parts.back());
        }
    }
    StringBuffer text("<?xml version=\"1.0\" encoding=\"utf-8\"?><zip_contents>");
    emit(root, text);
    text.append("</zip_contents>");
    out.clear();
    // Through the XML object for its indented form.
    ClsXml *xml = ClsXml::createNewCls();
    StringBuffer pretty;
    if (xml && xml->loadXml(text, false, m_log) && xml->getXml(false, pretty, m_log))
        out.setFromUtf8(pretty.getString());
    else
        out.setFromUtf8(text.getString());
    if (xml)
        xml->deleteSelf();
    return true;
}

} // namespace velmora
